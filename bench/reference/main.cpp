// The yardstick for the footprint script: the least a Qt Widgets window showing memory figures
// once a second can do. Four labels, one 1000 ms timer, /proc/meminfo read on each tick.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <array>

namespace {

// The value of one "Name:   123 kB" line, or -1.
long long field(const QByteArray& text, const char* name) {
    const qsizetype at = text.indexOf(name);
    if (at < 0) return -1;
    const qsizetype end = text.indexOf('\n', at);
    QByteArray line = text.mid(at, end < 0 ? -1 : end - at);
    line = line.mid(line.indexOf(':') + 1).trimmed();
    line.chop(line.endsWith("kB") ? 2 : 0);
    bool ok = false;
    const long long v = line.trimmed().toLongLong(&ok);
    return ok ? v : -1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Vornell bench reference"));
    auto* layout = new QVBoxLayout(&window);
    std::array<QLabel*, 4> labels{};
    for (auto& label : labels) {
        label = new QLabel(&window);
        layout->addWidget(label);
    }

    const auto refresh = [&labels] {
        QFile f(QStringLiteral("/proc/meminfo"));
        const QByteArray text = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        const long long total = field(text, "MemTotal:");
        const long long avail = field(text, "MemAvailable:");
        const long long freeKb = field(text, "MemFree:");
        labels[0]->setText(QStringLiteral("Total: %1 KB").arg(total));
        labels[1]->setText(QStringLiteral("Available: %1 KB").arg(avail));
        labels[2]->setText(QStringLiteral("Free: %1 KB").arg(freeKb));
        labels[3]->setText(
            QStringLiteral("Available: %1%").arg(total > 0 ? avail * 100 / total : 0));
    };
    refresh();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, refresh);
    timer.start(1000);

    window.resize(240, 100);
    window.show();
    return QApplication::exec();
}
