#!/usr/bin/python3
"""The strip as a layer surface on sway (headless, with XWayland and a bar at the bottom that
reserves its edge): flush in the usable area's corner or along its top, on every workspace,
in no window list, above or below a floating window as Always On Top says, at the output's
scale, and a click on it opens the control panel, centred, through XWayland and on Wayland."""

import os
import unittest

from vornell_e2e import TIMEOUT, wait_for
from wayland_e2e import FLOATING_CLASS, SwaySession, WaylandVornell, settled

# The strip's size in pixels by its twips rule, one row and two rows, and the gap kept from
# the right edge along the top.
ONE_ROW = (209, 16)
TWO_ROWS = (193, 33)
TOP_RIGHT_GAP = 43


def settings(on_top=False, two_rows=False, above=False):
    return (f"[Options]\nAlwaysOnTop={int(above)}\nShowDateAndTime={int(two_rows)}\n"
            f"[View]\nShowOnTop={int(on_top)}\n")


def expected_strip(area, on_top, two_rows, scale=1):
    """Where the strip's pixels belong in a screenshot, in device pixels."""
    ax, ay, aw, ah = area
    w, h = TWO_ROWS if two_rows else ONE_ROW
    if on_top:
        box = (ax + aw - TOP_RIGHT_GAP - w, ay, w, h)
    else:
        box = (ax + aw - w, ay + ah - h, w, h)
    return tuple(v * scale for v in box)


class Sway(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.sway = SwaySession()
        cls.sway.__enter__()
        # The bare desktop's colour, where nothing is drawn.
        cls.background = cls.sway.screenshot().pixel(5, 5)

    @classmethod
    def tearDownClass(cls):
        cls.sway.close()

    def start(self, ini, **env):
        app = WaylandVornell(self.sway, ini, **env)
        self.addCleanup(app.kill)
        app.wait_started()
        return app

    def strip_box(self, scale=1):
        """The strip's pixels once they have stopped changing: the box of what is not the
        desktop within the usable area (the bar below it left out)."""
        ax, ay, aw, ah = (v * scale for v in self.sway.usable_area())

        def box():
            return self.sway.screenshot().box_unlike(self.background, (ax, ay, aw, ah))
        return settled(box, "the strip's pixels")

    def assertNoViewOf(self, app):
        self.assertEqual([v.get("name") for v in self.sway.views_of(app.pid)], [],
                         "the strip is in sway's window list")

    def test_strip_at_its_edge_on_every_workspace(self):
        # name, on top, two rows
        cases = [("the bottom-right corner, one row", False, False),
                 ("along the top, two rows", True, True)]
        for name, on_top, two_rows in cases:
            with self.subTest(name):
                app = self.start(settings(on_top=on_top, two_rows=two_rows))
                area = self.sway.usable_area()
                want = expected_strip(area, on_top, two_rows)
                self.assertEqual(self.strip_box(), want)
                self.assertNoViewOf(app)
                self.sway.swaymsg("workspace", "2")
                try:
                    wait_for("workspace 2", lambda: self.sway.usable_area() and any(
                        ws["focused"] and ws["name"] == "2"
                        for ws in self.sway.swaymsg("-t", "get_workspaces")))
                    self.assertEqual(self.strip_box(), want, "on workspace 2")
                finally:
                    self.sway.swaymsg("workspace", "1")
                app.kill()

    def test_always_on_top_over_a_floating_window(self):
        # Always On Top, whether the strip's pixels stay over a focused floating window
        for above in (True, False):
            with self.subTest(always_on_top=above):
                app = self.start(settings(above=above))
                want = expected_strip(self.sway.usable_area(), False, False)
                self.assertEqual(self.strip_box(), want)
                alone = self.sway.screenshot("alone.ppm")
                logo = self.sway.spawn(["xlogo"], "xlogo.log")
                try:
                    share = self.share_of_buttons_shown(want, alone)
                    # Under the window, only what happens to be white or black in both shows.
                    if above:
                        self.assertEqual(share, 1.0, "the strip is under the window")
                    else:
                        self.assertLess(share, 0.5, "the strip is over the window")
                finally:
                    logo.kill()
                    logo.wait(timeout=TIMEOUT)
                    app.kill()
                    wait_for("the floating window gone", lambda: not self.floating())

    def floating(self):
        return [v["rect"] for v in self.sway.views()
                if (v.get("window_properties") or {}).get("class") == FLOATING_CLASS]

    def share_of_buttons_shown(self, strip, alone):
        """Moves the floating window over the strip and tells how much of the strip's "R"
        and "X" (which never change, unlike the gauges) still shows, to two places."""
        wait_for("the floating window", self.floating)
        x, y, w, h = strip
        self.sway.swaymsg(f'[class="{FLOATING_CLASS}"]', "resize", "set", "400", "200")
        self.sway.swaymsg(f'[class="{FLOATING_CLASS}"]', "move", "position", str(x - 100),
                          str(y - 100))

        def covered():
            r = self.floating()
            return r and r[0]["x"] <= x and r[0]["y"] <= y and \
                r[0]["x"] + r[0]["width"] >= x + w and r[0]["y"] + r[0]["height"] >= y + h
        wait_for("the floating window over the strip", covered)
        buttons = [(px, py) for py in range(y, y + h) for px in range(x + w - 33, x + w)]

        def share():
            shot = self.sway.screenshot()
            same = sum(shot.pixel(px, py) == alone.pixel(px, py) for px, py in buttons)
            return str(round(same / len(buttons), 2))
        return float(settled(share, "the stacking"))

    def test_click_opens_the_panel_centred(self):
        # name, what DISPLAY the program gets (None: Wayland only)
        for name, display in (("toolkit through XWayland", ":0"), ("toolkit on Wayland", None)):
            with self.subTest(name):
                app = self.start(settings(), DISPLAY=display)
                area = self.sway.usable_area()
                x, y, w, h = expected_strip(area, False, False)
                self.assertEqual(self.strip_box(), (x, y, w, h))
                self.assertNoViewOf(app)
                # The GDI gauge fills the strip's first 89 pixels.
                self.sway.pointer("move", x + 40, y + h // 2, "click")

                def panel():
                    found = [v["rect"] for v in self.sway.views_of(app.pid)
                             if v.get("name") == "Vornell"]
                    return found[0] if found else None
                r = settled(panel, "the control panel")
                ax, ay, aw, ah = area
                self.assertLessEqual(abs(r["x"] + r["width"] / 2 - (ax + aw / 2)), 1, r)
                self.assertLessEqual(abs(r["y"] + r["height"] / 2 - (ay + ah / 2)), 1, r)
                # "R" asks its question.
                self.sway.pointer("move", x + 185, y + h // 2, "click")
                wait_for("the restart question", lambda: [
                    v for v in self.sway.views_of(app.pid)
                    if v.get("name") == "Restart Windows?"])
                app.kill()
                wait_for("the program's windows gone", lambda: not self.sway.views_of(app.pid))

    def test_hover_hint_through_xwayland(self):
        # The toolkit puts the hint up through X, below the pointer: more than the strip shows
        # in the usable area while the pointer rests on the GDI gauge, and only then.
        self.start(settings())
        area = self.sway.usable_area()
        strip = expected_strip(area, False, False)
        self.assertEqual(self.strip_box(), strip)
        x, y, w, h = strip
        # Two moves: the hint follows a move over the control.
        self.sway.pointer("move", x + 40, y + h // 2, "move", x + 42, y + h // 2, rest=False)
        shot = self.sway.screenshot
        wait_for("the hint", lambda: shot().box_unlike(self.background, area) != strip)
        self.sway.pointer()
        wait_for("the hint gone", lambda: shot().box_unlike(self.background, area) == strip)

    def test_click_brings_a_hidden_panel_back(self):
        # With the toolkit on Wayland, nothing tells the program that the compositor hid its
        # window (here in sway's scratchpad): a click on a gauge shows it afresh.
        app = self.start(settings(), DISPLAY=None)
        x, y, w, h = expected_strip(self.sway.usable_area(), False, False)
        self.assertEqual(self.strip_box(), (x, y, w, h))

        def panel_on_workspace():
            return [v for v in self.sway.views_of(app.pid) if v.get("name") == "Vornell" and
                    v["id"] in self.workspace_view_ids("1")]
        self.sway.pointer("move", x + 40, y + h // 2, "click")
        wait_for("the control panel", panel_on_workspace)
        self.sway.swaymsg(f"[pid={app.pid}]", "move", "scratchpad")
        wait_for("the panel hidden", lambda: not panel_on_workspace())
        self.sway.pointer("move", x + 40, y + h // 2, "click")
        wait_for("the panel back", panel_on_workspace)

    def workspace_view_ids(self, name):
        """The ids of every view on the named workspace, floating ones included."""
        ids = set()

        def walk(node, inside):
            inside = inside or (node.get("type") == "workspace" and node.get("name") == name)
            if inside and node.get("pid"):
                ids.add(node["id"])
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child, inside)
        walk(self.sway.swaymsg("-t", "get_tree"), False)
        return ids

    def test_output_scale(self):
        # The toolkit through XWayland paints at scale 1, and the strip is drawn again at 2;
        # on Wayland it paints at the output's scale itself.
        for name, display in (("toolkit through XWayland", ":0"), ("toolkit on Wayland", None)):
            with self.subTest(name):
                app = self.start(settings(two_rows=True), DISPLAY=display)
                self.sway.swaymsg("output", "HEADLESS-1", "scale", "2")
                try:
                    wait_for("the output at scale 2", lambda: self.sway.usable_area()[2] == 640)
                    want = expected_strip(self.sway.usable_area(), False, True, scale=2)
                    self.assertEqual(self.strip_box(scale=2), want)
                finally:
                    self.sway.swaymsg("output", "HEADLESS-1", "scale", "1")
                    wait_for("the output at scale 1",
                             lambda: self.sway.usable_area()[2] == 1280)
                    # The pointer moved with the scale: back on the bar.
                    self.sway.pointer()
                    app.kill()


if __name__ == "__main__":
    if os.geteuid() != 0:
        raise SystemExit("needs root: it runs sway as an unused user in a namespace of its own")
    unittest.main(verbosity=2, warnings="ignore")
