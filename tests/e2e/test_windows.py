#!/usr/bin/python3
"""The panel's other windows: an alarm editor from the Alarms menu, the about box from Help,
and Exit Vornell."""

from vornell_e2e import E2ETest, main, wait_for


class PanelWindows(E2ETest):

    def window_node(self, app, title):
        return self.a11y.wait_window(app.a11y, title)

    def type_alarm(self, node, keys, shown, text):
        """Types a time and a message into a freshly opened editor and waits until both show."""
        a = self.a11y
        # The fields are named by their labels, as a screen reader announces them.
        time_field = a.find(node, "text", "Alarm Time")
        message = a.find(node, "text", "Message")
        wait_for("the focused time field", lambda: a.has(time_field, "focused"))
        self.x.type(keys)
        self.x.key("Tab")
        self.x.type(text)
        wait_for("the time typed", lambda: a.text(time_field) == shown)
        wait_for("the message typed", lambda: a.text(message) == text)

    def test_alarm_editor_about_box_and_exit(self):
        a = self.a11y
        with self.running("[Options]\nEnableAlarm=1\n") as app:
            window, panel = self.open_panel(app)
            # Escape does nothing to a window without a control menu.
            self.x.key("Escape")
            self.assertIsNotNone(app.wait_window("Vornell", dialog=True))

            self.assertTrue(a.has(a.find(panel, "menu item", "Alarms"), "sensitive"))
            self.x.key("alt+a")
            menu = wait_for("the Alarms menu", lambda: [
                m for m in a.find_all(panel, "menu item", "Alarm 1")])[0]
            self.assertFalse(a.has(menu, "checked"))
            self.x.key("1")
            editor = app.wait_window("Alarm 1")
            app.wait_gone("Vornell", dialog=True)
            self.wait_centred_and_focused(app, editor)
            node = self.window_node(app, "Alarm 1")
            self.assertEqual(sorted(a.texts(node)), ["Alarm Time", "Message"])
            self.assertEqual(sorted(n.name for n in a.find_all(node, "push button")),
                             ["Cancel", "OK"])
            box = a.find(node, "check box", "Alarm Enabled")
            self.assertFalse(a.has(box, "checked"))
            self.type_alarm(node, "0730am", "07:30 AM", "Stand up")
            self.x.key("Tab", "Tab", "Tab", "space")
            wait_for("the box ticked", lambda: a.has(box, "checked"))
            # Nothing is written before OK.
            self.assertNotIn("Alarms", app.settings())
            self.x.key("Return")

            app.wait_gone("Alarm 1")
            panel_window = app.wait_window("Vornell", dialog=True)
            self.wait_centred_and_focused(app, panel_window)
            self.assertEqual(app.settings()["Alarms"], {
                "Alarm1Time": "07:30 AM", "Alarm1Message": "Stand up", "Alarm1Enabled": "1"})
            panel = wait_for("the panel over AT-SPI", lambda: self.panel_node(app))
            self.x.key("alt+a")
            menu = wait_for("the Alarms menu", lambda: a.find_all(panel, "menu item", "Alarm 1"))[0]
            wait_for("alarm 1 marked", lambda: a.has(menu, "checked"))
            self.x.key("Escape", "Escape")
            wait_for("the menu to close", lambda: not a.find_all(panel, "menu item", "Alarm 1"))

            # Changed, then Tab to Cancel and Return: Cancel runs, the stored alarm stays.
            stored = app.settings()
            self.x.key("alt+a")
            wait_for("the Alarms menu", lambda: a.find_all(panel, "menu item", "Alarm 1"))
            self.x.key("1")
            editor = app.wait_window("Alarm 1")
            app.wait_gone("Vornell", dialog=True)
            node = self.window_node(app, "Alarm 1")
            ok, cancel = (a.find(node, "push button", name) for name in ("OK", "Cancel"))
            self.type_alarm(node, "0845pm", "08:45 PM", "Sit down")
            self.x.key("Tab", "Tab")
            wait_for("the focused Cancel", lambda: a.has(cancel, "focused"))
            # Drawn as the default button while it has the focus, so Enter is seen to press it.
            wait_for("Cancel as the default button", lambda: a.has(cancel, "is default"))
            self.assertFalse(a.has(ok, "is default"))
            self.x.key("Return")
            app.wait_gone("Alarm 1")
            panel_window = app.wait_window("Vornell", dialog=True)
            self.wait_centred_and_focused(app, panel_window)
            self.assertEqual(app.settings(), stored)
            panel = wait_for("the panel over AT-SPI", lambda: self.panel_node(app))

            self.x.key("alt+h")
            wait_for("the Help menu", lambda: a.find_all(panel, "menu item", "About..."))
            self.x.key("b")
            about = app.wait_window("About Vornell")
            self.wait_centred_and_focused(app, about)
            node = self.window_node(app, "About Vornell")
            texts = a.texts(node)
            for expected in ("Vornell", "Version 2.1",
                             "Free software: use it, share it, change it."):
                self.assertIn(expected, texts)
            # The panel stays on screen, greyed, while the about box is up.
            self.assertIsNotNone(app.window("Vornell", dialog=True))
            self.assertFalse(a.has(panel, "sensitive"))
            self.x.key("Return")
            app.wait_gone("About Vornell")
            panel_window = app.wait_window("Vornell", dialog=True)
            self.wait_centred_and_focused(app, panel_window)
            panel = wait_for("the panel over AT-SPI", lambda: self.panel_node(app))
            wait_for("the panel enabled again", lambda: a.has(panel, "sensitive"))

            self.x.click(*a.centre_of(a.find(panel, "push button", "Exit Vornell")))
            self.assertEqual(app.wait_exit(), 0)
            wait_for("every window to go", lambda: not app.visible_windows())


if __name__ == "__main__":
    main()
