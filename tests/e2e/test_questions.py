#!/usr/bin/python3
"""The strip's R and X buttons ask first; No (the default) leaves everything as it was.

Yes is never answered here: it would end the session."""

import re

from vornell_e2e import E2ETest, main, wait_for

# A method call that would end the session or restart the machine, whichever desktop or
# logind service it is sent to. Queries (IsSessionRunning, CanReboot) do not count.
SESSION_END = re.compile(
    r"^method call .* member=(Logout|logout|Shutdown|Restart|Reboot|reboot|PowerOff|powerOff|"
    r"RequestShutdown|RequestReboot|logoutAndShutdown|logoutAndReboot|TerminateSession|"
    r"KillSession)$", re.MULTILINE)

ONE_ROW = "[Options]\nShowDateAndTime=0\n"
TWO_ROWS = "[Options]\nShowDateAndTime=1\n"


class Questions(E2ETest):
    # case, settings, button, title, question, answer key
    CASES = [
        ("R, Escape", ONE_ROW, "Restart Windows", "Restart Windows?",
         "Are you sure you want to restart Windows?", "Escape"),
        ("X at the right, Enter", ONE_ROW, "Exit Windows", "Exit Windows?",
         "Are you sure you want to exit Windows?", "Return"),
        ("R in two rows, Enter", TWO_ROWS, "Restart Windows", "Restart Windows?",
         "Are you sure you want to restart Windows?", "Return"),
        ("X below R, Escape", TWO_ROWS, "Exit Windows", "Exit Windows?",
         "Are you sure you want to exit Windows?", "Escape"),
    ]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.x.monitor_bus()

    def visible_button(self, app, strip, name):
        """The button of that name that lies on the strip (the other X is cut off)."""
        a = self.a11y
        g = self.x.geometry(app.gauge_window.id)
        inside = [b for b in a.find_all(strip, "push button", name)
                  if g.x <= a.centre_of(b)[0] < g.x + g.width and
                  g.y <= a.centre_of(b)[1] < g.y + g.height]
        self.assertEqual(len(inside), 1, f"one {name!r} button on the strip")
        return inside[0]

    def test_no_leaves_the_program_running(self):
        a = self.a11y
        for case, ini, button, title, question, key in self.CASES:
            with self.subTest(case):
                with self.running(ini) as app:
                    gauge = app.wait_only_gauge()
                    strip = a.wait_window(app.a11y, "Vornell")
                    self.x.click(*a.centre_of(self.visible_button(app, strip, button)))

                    box = app.wait_window(title)
                    wait_for("the question to have the focus",
                             lambda: self.x.focused_window() == int(box.id, 16))
                    node = a.wait_window(app.a11y, title)
                    self.assertIn(question, a.texts(node))
                    no = a.find(node, "push button", "No")
                    self.assertTrue(a.has(no, "is default"))
                    wait_for("No to have the focus", lambda: a.has(no, "focused"))
                    self.assertTrue(a.find(node, "push button", "Yes"))

                    self.x.key(key)
                    app.wait_gone(title)
                    self.assertEqual(app.wait_only_gauge().id, gauge.id)
                    self.assertTrue(app.running())
                    calls = [m.group(0) for m in SESSION_END.finditer(self.x.bus_log())]
                    self.assertEqual(calls, [], "a session control call went out")


    # Without a window manager X gives the focus to the root window once the question has
    # gone; the strip must take it back itself.
    def test_strip_has_the_focus_again_after_no(self):
        with self.running() as app:
            gauge = app.wait_only_gauge()
            wait_for("the strip to have the focus",
                     lambda: self.x.focused_window() == int(gauge.id, 16))
            strip = self.a11y.wait_window(app.a11y, "Vornell")
            self.x.click(*self.a11y.centre_of(
                self.visible_button(app, strip, "Restart Windows")))
            box = app.wait_window("Restart Windows?")
            wait_for("the question to have the focus",
                     lambda: self.x.focused_window() == int(box.id, 16))
            self.x.key("Escape")
            app.wait_gone("Restart Windows?")
            wait_for("the strip to have the focus again",
                     lambda: self.x.focused_window() == int(gauge.id, 16), timeout=3)
            self.assertTrue(self.a11y.has(strip, "active"))


if __name__ == "__main__":
    main()
