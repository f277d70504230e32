#!/usr/bin/python3
"""Hovering the strip's controls brings up their tooltips, and a screen reader reads the same
text as each control's description; the invisible default button is not there for it.

The tooltip is read as a screen reader finds it: a top-level "tool tip" of the program whose
name is its text."""

import datetime
import os
import re

from vornell_e2e import E2ETest, main, wait_for

# The texts below are the C locale's: numbers with a point, the long date as "Sunday, 20
# December 2026".
C_LOCALE = {"LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"}
ONE_ROW = "[Options]\nShowDateAndTime=0\n"
TWO_ROWS = "[Options]\nShowDateAndTime=1\n"

RESTART = "Reboot the computer (asks first)"
LOG_OUT = "Log out of this desktop session (asks first)"
MEMORY = re.compile(r"^Free memory: (\d+\.\d) (bytes|KiB|MiB|GiB|TiB) of (\d+\.\d) (GiB|TiB)$")
PROCESSORS = re.compile(r"^Processors idle: (\d+) % over the last second \((\d+) processors?\)$")


def total_memory():
    """MemTotal as the tooltip gives it, in the C locale: one decimal, IEC units."""
    with open("/proc/meminfo") as f:
        kib = int(re.search(r"^MemTotal:\s+(\d+) kB", f.read(), re.MULTILINE).group(1))
    return f"{kib / 1024 ** 2:.1f} GiB" if kib < 1024 ** 3 else f"{kib / 1024 ** 3:.1f} TiB"


def long_date(day):
    """The C locale's long date, as in "Sunday, 20 December 2026"."""
    days = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
    months = ["January", "February", "March", "April", "May", "June", "July", "August",
              "September", "October", "November", "December"]
    return f"{days[day.weekday()]}, {day.day} {months[day.month - 1]} {day.year}"


class Hints(E2ETest):
    def tooltips(self, app):
        a = self.a11y
        return [w.name for w in (app.a11y.getChildAtIndex(i) for i in range(app.a11y.childCount))
                if w is not None and w.getRoleName() == "tool tip" and a.has(w, "showing")]

    def hover_tooltip(self, app, node):
        """Moves the pointer off the strip until no tooltip shows, then onto the node; the
        tooltip that comes up."""
        self.x.hover(5, 5)
        wait_for("no tooltip", lambda: not self.tooltips(app))
        self.x.hover(*self.a11y.centre_of(node))
        shown = wait_for("a tooltip", lambda: self.tooltips(app))
        self.assertEqual(len(shown), 1, shown)
        return shown[0]

    def on_strip(self, app, role, prefix):
        """The one showing control of that role whose name starts so and lies on the strip
        (the button cut off by the strip's edge does not)."""
        a = self.a11y
        strip = a.wait_window(app.a11y, "Vornell")
        g = self.x.geometry(app.gauge_window.id)

        def found():
            inside = [n for n in a.find_all(strip, role) if n.name.startswith(prefix) and
                      g.x <= a.centre_of(n)[0] < g.x + g.width and
                      g.y <= a.centre_of(n)[1] < g.y + g.height]
            return inside if len(inside) == 1 else None
        return wait_for(f"{role} {prefix!r} on the strip", found)[0]

    def test_tooltips_and_descriptions(self):
        a = self.a11y
        for ini, buttons in ((TWO_ROWS, [("Restart Windows", RESTART),
                                         ("Exit Windows", LOG_OUT)]),
                             (ONE_ROW, [("Exit Windows", LOG_OUT)])):
            with self.subTest(ini), self.running(ini, env=C_LOCALE) as app:
                gdi = self.on_strip(app, "progress bar", "GDI - ")
                tip = self.hover_tooltip(app, gdi)
                m = MEMORY.match(tip)
                self.assertTrue(m, tip)
                self.assertEqual(f"{m.group(3)} {m.group(4)}", total_memory())
                # The figure of the moment, which may have moved by a tenth since the tooltip.
                self.assertTrue(MEMORY.match(gdi.description), gdi.description)
                self.assertTrue(gdi.name.startswith("GDI - ") and "Free" not in gdi.name,
                                gdi.name)

                user = self.on_strip(app, "progress bar", "User - ")
                before = a.value(user)
                tip = self.hover_tooltip(app, user)
                after = a.value(user)
                m = PROCESSORS.match(tip)
                self.assertTrue(m, tip)
                # The gauge's own figure, of the tick before the tooltip or the one after.
                self.assertIn(int(m.group(1)), {before, after})
                self.assertEqual(int(m.group(2)), os.cpu_count())
                wait_for("the description to give the gauge's figure", lambda: (
                    PROCESSORS.match(user.description) and
                    int(PROCESSORS.match(user.description).group(1)) == a.value(user)))

                for name, text in buttons:
                    button = self.on_strip(app, "push button", name)
                    self.assertEqual(self.hover_tooltip(app, button), text)
                    self.assertEqual(button.description, text)

                if ini == TWO_ROWS:
                    for caption in ("date", "time"):
                        panels = sorted(a.find_all(a.wait_window(app.a11y, "Vornell"), "panel"),
                                        key=lambda n: a.centre_of(n)[0])
                        self.assertEqual(len(panels), 2, "the date and the time panel")
                        panel = panels[0 if caption == "date" else 1]
                        days = {long_date(datetime.date.today())}
                        tip = self.hover_tooltip(app, panel)
                        days.add(long_date(datetime.date.today()))
                        self.assertIn(tip, days, caption)
                        self.assertIn(panel.description, days, caption)

                # The invisible default button is nowhere in what a screen reader sees.
                strip = a.wait_window(app.a11y, "Vornell")
                self.assertEqual([n for n in a.walk(strip) if n.name == "Has Focus"], [])
                children = [strip.getChildAtIndex(i) for i in range(strip.childCount)]
                self.assertEqual(sorted(n.name for n in children
                                        if n.getRoleName() == "push button"),
                                 ["Exit Windows", "Exit Windows", "Restart Windows"])

if __name__ == "__main__":
    main()
