/*
 * Builds a fixed-size window of coloured labels, an icon and an OK button, and draws its backdrop
 * once into a pixmap. The constructor lays everything out in twips and fixes the size; onLoad()
 * must come after it, because paintGradient() takes the pixmap's size from the window. From then
 * on paintEvent() only copies from that pixmap. OK leaves through the registry, which enables the
 * panel, closes this window and shows the panel again.
 */
#include "about/AboutBox.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>

#include "app/WindowRegistry.h"
#include "toolkit/Label.h"
#include "toolkit/Place.h"
#include "toolkit/ProgramIcon.h"
#include "toolkit/Style.h"

namespace {

using namespace style;

constexpr int kClientWidth = 5310;
constexpr int kClientHeight = 4350;

Label* makeLabel(QWidget* parent, const QString& text, int l, int t, int w, int h, const char* name,
                 const QColor& colour) {
    auto* label =
        twips::place(new Label(text, parent, Qt::AlignHCenter | Qt::AlignTop), l, t, w, h, name);
    label->setTextColor(colour);
    return label;
}

}  // namespace

AboutBox::AboutBox(WindowRegistry& registry) : Form(registry, WindowId::aboutbox) {
    setTitledWithoutControlMenu(QStringLiteral("About Vornell"));
    // The gradient covers this colour in the window itself, but the OK button still takes it, as
    // setBackground() sets the button role too.
    setBackground(kShadow);
    // A little under the window font's 9.75 points, so descenders fit the 13-pixel lines.
    setFont(sans(9, true));

    Picture1 = twips::place(new QLabel(this), 120, 120, 480, 480, "Picture1");
    Picture1->setPixmap(programIcon().pixmap(32, 32));
    Picture1->setAccessibleName(QStringLiteral("Vornell icon"));

    Label1 = makeLabel(this, QStringLiteral("Vornell"), 60, 120, 5175, 615, "Label1", kYellow);
    QFont title = sans(24, true);
    title.setItalic(true);
    Label1->setFont(title);
    Label2 = makeLabel(this, QStringLiteral("Version 2.1"), 60, 720, 5175, 315, "Label2", kRed);
    Label3 = makeLabel(this, QStringLiteral("Free software: use it, share it, change it."), 60,
                       1140, 5175, 195, "Label3", kGreen);
    Label11 = makeLabel(this, QStringLiteral("It comes with no warranty of any kind."), 60, 1380,
                        5190, 195, "Label11", kGreen);
    Label6 = makeLabel(this, QStringLiteral("Questions, ideas and bug reports:"), 60, 1740, 5190,
                       195, "Label6", kWhite);
    Label7 = makeLabel(this, QStringLiteral("the Vornell developers"), 60, 1920, 5190, 195,
                       "Label7", kWhite);
    Label8 = makeLabel(this, QStringLiteral("through the project's issue tracker"), 60, 2220, 5190,
                       255, "Label8", kYellow);
    Label10 = makeLabel(this, QStringLiteral("or the project's mailing list"), 60, 2520, 5190, 255,
                        "Label10", kGreen);
    Label8->setFont(sans(9.75));
    Label10->setFont(sans(9.75));
    Label4 = makeLabel(this,
                       QStringLiteral("Written in C++ with Qt. Thanks to everyone who tried the "
                                      "early builds and told us what they saw."),
                       180, 3000, 4935, 615, "Label4", kWhite);
    // The sentence is wider than the label, whose 615 twips leave room for three 13-pixel lines.
    Label4->setWordWrap(true);

    Command1 = twips::place(new QPushButton(QStringLiteral("&OK"), this), 3180, 3840, 1335, 375,
                            "Command1");
    // Enter presses OK. Form ignores Escape and close requests, so this button is the way out.
    Command1->setDefault(true);
    Command1->setFocus();
    connect(Command1, &QPushButton::clicked, this, &AboutBox::okCommand);

    setFixedSize(twips::size(kClientWidth, kClientHeight));
    moveTwips(3330, 2805);
}

AboutBox::~AboutBox() = default;

void AboutBox::onLoad() {
    paintGradient();
}

void AboutBox::paintGradient() {
    ++gradientPaints_;
    background_ = QPixmap(size());
    background_.fill(kShadow);
    QPainter painter(&background_);
    painter.setPen(Qt::NoPen);
    // 512 vertical units over the client height; bands start at x 0 and end beyond the right
    // edge, each overlapping the next on the shared edge, where the later one wins.
    const double unit = height() / 512.0;
    const int right = kClientWidth;
    double y = 0;
    for (int i = 0; i < 256; ++i) {
        const int top = static_cast<int>(y * unit);
        // Adding 0.999 rounds up, so no row is left unpainted between bands. At a height of 290
        // pixels, unit is about 0.566: band 0 covers rows 0 and 1, band 1 starts at row 1 and ends
        // before row 3, and the last band ends exactly at 290.
        const int bottom = static_cast<int>((y + 2) * unit + 0.999);
        painter.fillRect(QRect(0, top, right, qMax(1, bottom - top)), QColor(0, 0, i));
        y += 2;
    }
    painter.setPen(QPen(kPurple, 2));
    // The lines sit in gaps between label blocks: 1680 lies between Label11, which ends at 1575,
    // and Label6, which starts at 1740. Moving labels means moving these too.
    for (const int lineY : {1680, 2940, 3660})
        painter.drawLine(twips::point(240, lineY), twips::point(5100, lineY));
}

void AboutBox::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Source and target are the same rectangle, so only the exposed part is copied, unscaled.
    painter.drawPixmap(event->rect(), background_, event->rect());
}

void AboutBox::okCommand() {
    // Enabled before it is shown, so that it can take the focus.
    registry().window(WindowId::Form2).setEnabled(true);
    // This closes the window, but deletion is deferred to the event loop, so the object outlives
    // this slot.
    registry().returnToPanel(*this);
}
