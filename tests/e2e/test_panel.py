#!/usr/bin/python3
"""The control panel: opened by a click on a gauge, read as a screen reader reads it, and its
options confirmed with Enter."""

import os
import re

from vornell_e2e import E2ETest, artifacts_dir, main, strip_geometry, wait_for

HINTS = [
    ("check box", "Always On Top", "Click here to activate Always On Top"),
    ("check box", "Show Date and Time", "Click here to show Date and Time"),
    ("check box", "Enable Alarms", "Click here to Enable Alarms"),
    ("check box", "Hourly Chime", "Click here to enable Hourly Chime"),
    ("label", "Vornell version 2.1", "Vornell version 2.1"),
    ("label", "Free software: share it and change it.", "Free software: share it and change it."),
    ("label", "Made for Linux.", "Made for Linux."),
]


def mem_total_kb():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                return int(line.split()[1])
    return 0


class ControlPanel(E2ETest):

    def test_panel_reads_as_shown_and_ok_changes_nothing(self):
        with self.running() as app:
            for gauge_name in ("GDI", "User"):
                with self.subTest(gauge_name):
                    window, panel = self.open_panel(app, gauge_name)
                    a = self.a11y
                    self.assertEqual(panel.name, "Vornell")
                    self.assertEqual(self.box_states(panel), {
                        "Always On Top": False, "Show Date and Time": False,
                        "Enable Alarms": False, "Hourly Chime": False, "On Top": False,
                        "On Bottom": True})
                    self.assertEqual(sorted(n.name for n in a.find_all(panel, "push button")),
                                     ["Exit Vornell", "OK", "Restart Windows"])
                    # The frame, and the two bevelled panels of the hint band, which are no
                    # gauges (the hint line is still empty).
                    self.assertEqual(sorted(n.name for n in a.find_all(panel, "panel")),
                                     ["", "", "Show Vornell"])
                    self.assertEqual(a.find_all(panel, "progress bar"), [])
                    self.assertEqual([n.name for n in a.find_all(panel, "menu item")
                                      if a.has(n, "showing")], ["Alarms", "Help"])
                    # Greyed while alarms are off.
                    self.assertFalse(a.has(a.find(panel, "menu item", "Alarms"), "sensitive"))

                    labels = a.texts(panel)
                    summary = [t for t in labels if t.startswith("Free Sys Resources")]
                    self.assertEqual(len(summary), 1, labels)
                    m = re.fullmatch(r"Free Sys Resources: (\d+)%  GDI: (\d+)%  User: (\d+)%",
                                     summary[0])
                    self.assertIsNotNone(m, summary[0])
                    system, gdi, user = map(int, m.groups())
                    self.assertEqual(system, min(gdi, user), summary[0])
                    memory = [t for t in labels if t.startswith("Free Memory")]
                    self.assertEqual(len(memory), 1, labels)
                    m = re.fullmatch(r"Free Memory: (\d+) KB", memory[0])
                    self.assertIsNotNone(m, memory[0])
                    self.assertTrue(0 < int(m.group(1)) <= mem_total_kb(), memory[0])

                    hint = self.hint_label(panel)
                    for role, name, expected in HINTS:
                        self.x.hover(*a.centre_of(a.find(panel, role, name)))
                        wait_for(f"the hint for {name!r}", lambda: hint.name == expected)

                    self.ok_by_enter(app, window)
                    self.assertEqual(app.settings()["Options"], {
                        "AlwaysOnTop": "0", "ShowDateAndTime": "0", "EnableAlarm": "0",
                        "HourlyChime": "0"})
                    self.assertNear(self.x.geometry(app.gauge().id), strip_geometry(False, False))

    def test_show_date_and_time_then_on_top(self):
        with self.running() as app:
            a = self.a11y
            window, panel = self.open_panel(app)
            # By keyboard: the focus starts on the first box, the second is one Tab away.
            self.assertTrue(a.has(a.find(panel, "check box", "Always On Top"), "focused"))
            self.x.key("Tab", "space")
            box = a.find(panel, "check box", "Show Date and Time")
            wait_for("the box to be ticked", lambda: a.has(box, "checked"))
            self.x.hover(*a.centre_of(box))
            hint = self.hint_label(panel)
            wait_for("the hint for a ticked box",
                     lambda: hint.name == "Click here to hide Date and Time")
            # Nothing changes before the options are confirmed.
            self.assertEqual(app.settings()["Options"]["ShowDateAndTime"], "0")
            self.assertNear(self.x.geometry(app.gauge().id), strip_geometry(False, False))
            self.x.screenshot(os.path.join(artifacts_dir(), "panel.png"),
                              self.x.outer_geometry(window.id))

            gauge = self.ok_by_enter(app, window)
            self.assertEqual(app.settings()["Options"]["ShowDateAndTime"], "1")
            app.wait_geometry(gauge.id, strip_geometry(True, False))
            strip = a.wait_window(app.a11y, "Vornell")
            wait_for("the clock row", lambda: any(
                re.fullmatch(r"\d{1,2}:\d\d [AP]M", b.name)
                for b in a.find_all(strip, "panel")))
            wait_for("the gauges' captions", lambda: all(
                any(b.name.startswith(p) for b in a.find_all(strip, "progress bar"))
                for p in ("GDI - ", "User - ")))
            self.x.screenshot(os.path.join(artifacts_dir(), "gauge.png"),
                              self.x.geometry(gauge.id))

            window, panel = self.open_panel(app, "User")
            self.x.click(*a.centre_of(a.find(panel, "check box", "On Top")))
            wait_for("On Bottom to be cleared", lambda: self.box_states(panel) == {
                "Always On Top": False, "Show Date and Time": True, "Enable Alarms": False,
                "Hourly Chime": False, "On Top": True, "On Bottom": False})
            gauge = self.ok_by_enter(app, window)
            self.assertEqual(app.settings()["View"], {"ShowOnTop": "1"})
            app.wait_geometry(gauge.id, strip_geometry(True, True))

    def test_always_on_top_only_once_confirmed(self):
        with self.running() as app:
            a = self.a11y
            gauge = app.gauge()
            for ticked in (True, False):
                with self.subTest(ticked=ticked):
                    window, panel = self.open_panel(app)
                    box = a.find(panel, "check box", "Always On Top")
                    self.x.click(*a.centre_of(box))
                    wait_for("the box to change", lambda: a.has(box, "checked") == ticked)
                    if self.wm:
                        self.assertEqual(self.x.above(gauge.id), not ticked, "before OK")
                    self.ok_by_enter(app, window)
                    self.assertEqual(app.settings()["Options"]["AlwaysOnTop"],
                                     "1" if ticked else "0")
                    # Without a window manager nothing keeps the state; the strip stays put.
                    if self.wm:
                        wait_for("_NET_WM_STATE_ABOVE to follow the option",
                                 lambda: self.x.above(gauge.id) == ticked)
                    self.assertNear(self.x.geometry(gauge.id), strip_geometry(False, False))


if __name__ == "__main__":
    main()
