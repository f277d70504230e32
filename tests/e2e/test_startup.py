#!/usr/bin/python3
"""Start-up from different settings files: what is on screen, where, and what gets written."""

import datetime
import re

from vornell_e2e import E2ETest, main, strip_geometry, wait_for

FIVE_OPTIONS = {"Options": {"AlwaysOnTop": "0", "ShowDateAndTime": "0", "EnableAlarm": "0",
                            "HourlyChime": "0"},
                "View": {"ShowOnTop": "0"}}


def clock_texts():
    """The time and date rows as the strip shows them now and a minute ago."""
    texts = set()
    for back in (0, 60):
        t = datetime.datetime.now() - datetime.timedelta(seconds=back)
        hour = t.hour % 12 or 12
        texts.add((f"{hour}:{t.minute:02d} {'AM' if t.hour < 12 else 'PM'}",
                   f"{t:%b} {t.day}, {t.year}"))
    return texts


class StartUp(E2ETest):
    # name, settings file, two rows, at the top, topmost
    CASES = [
        ("no settings file", None, False, False, False),
        ("date and time on top", "[Options]\nShowDateAndTime=1\n[View]\nShowOnTop=1\n",
         True, True, False),
        ("always on top", "[Options]\nAlwaysOnTop=1\n", False, False, True),
        ("date and time at the bottom, topmost",
         "; kept as it is\n[Options]\nAlwaysOnTop=1\nShowDateAndTime=1\n[Other]\nKey=value\n",
         True, False, True),
        ("greyed values", "[Options]\nShowDateAndTime=2\n[View]\nShowOnTop=2\n", False, True,
         False),
    ]

    def test_start_up(self):
        for name, ini, two_rows, on_top, topmost in self.CASES:
            with self.subTest(name):
                with self.running(ini) as app:
                    gauge = app.wait_only_gauge()
                    self.assertEqual(gauge.id, app.gauge_window.id)
                    app.wait_geometry(gauge.id, strip_geometry(two_rows, on_top))
                    self.assertNear(self.x.geometry(gauge.id), strip_geometry(two_rows, on_top),
                                    "gauge strip")
                    # Without a window manager nothing keeps the state, so it is only asked for.
                    if self.wm:
                        self.assertEqual(self.x.above(gauge.id), topmost, "_NET_WM_STATE_ABOVE")
                    self.assertEqual(self.x.frame_extents(gauge.id), (0, 0, 0, 0), "a frame")

                    settings = app.settings()
                    if ini is None:
                        self.assertEqual(settings, FIVE_OPTIONS)
                    else:
                        with open(app.ini) as f:
                            text = f.read()
                        self.assertTrue(text.startswith(ini.split("\n")[0]), text)
                        for section, keys in FIVE_OPTIONS.items():
                            self.assertLessEqual(set(keys), set(settings[section]), text)
                        if "[Other]" in ini:
                            self.assertEqual(settings["Other"], {"Key": "value"})

                    self.check_gauges_read_aloud(app, two_rows)
                    # Nothing else came up once the first ticks have run.
                    self.assertEqual(app.visible_titles(), ["Vornell"])
                    self.assertTrue(app.running())

    def check_gauges_read_aloud(self, app, two_rows):
        a = self.a11y
        window = a.wait_window(app.a11y, "Vornell")
        for prefix in ("GDI", "User"):
            def consistent():
                # Caption and value read between two equal captions belong to the same tick.
                for bar in a.find_all(window, "progress bar"):
                    before = bar.name
                    if not before.startswith(prefix + " - "):
                        continue
                    value = a.value(bar)
                    if bar.name == before:
                        return before, value
                return None
            caption, value = wait_for(f"the {prefix} gauge", consistent)
            match = re.fullmatch(prefix + r" - (\d+)%", caption)
            self.assertIsNotNone(match, caption)
            self.assertEqual(int(match.group(1)), int(value), caption)
            self.assertTrue(0 <= value <= 100, value)
        buttons = sorted(b.name for b in a.find_all(window, "push button")
                         if b.name != "Has Focus")
        # Only what the window's size shows is there: the lower "X" belongs to the second row.
        expected = ["Exit Windows", "Restart Windows"]
        self.assertEqual(buttons, ["Exit Windows"] + expected if two_rows else expected)
        rows = {p.name for p in a.find_all(window, "panel")}
        if two_rows:
            self.assertTrue(any(t in rows and d in rows for t, d in clock_texts()),
                            f"clock row {rows}, expected one of {clock_texts()}")
        else:
            self.assertFalse(any(t in rows or d in rows for t, d in clock_texts()), rows)

if __name__ == "__main__":
    main()
