#!/usr/bin/python3
"""Vornell on real desktops, run once per window manager (--wm=openbox, xfwm4, icewm, fluxbox)
and once without one (--no-wm): where the strip and the panel go in the primary screen's work
area, on every workspace, out of the task list, above an active window, with what frame; then
on two monitors, on a screen that changes size and at a 1.5 scale."""

import contextlib
import datetime
import os
import re
import subprocess
import sys
import time
import unittest

from vornell_e2e import (Geometry, Spy, Vornell, XSession, artifacts_dir, centred, clock_env,
                         main, strip_geometry, wait_for, window_manager)

WM = window_manager()

# What each window manager still offers for a window that asks to be moved only (Motif
# functions), as measured: openbox keeps close and minimise whatever a window asks, xfwm4
# keeps close. The others offer none of these.
STILL_OFFERED = {"openbox": {"CLOSE", "MINIMIZE"}, "xfwm4": {"CLOSE"}}
WINDOW_BOXES = {"CLOSE", "MINIMIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT"}
# Those that map a new window's frame at the window's own size and place before they frame it.
FRAME_MAPPED_AT_WINDOW = {"mutter"}
# fluxbox lists its windows there in the order they were mapped, whatever their layer.
STACKING_LIST_IN_MAPPING_ORDER = {"fluxbox"}

# Motif hints: flags functions + decorations, functions = move, decorations = border + title.
MOVE_ONLY_WITH_TITLE = [0x3, 0x4, 0xA, 0x0, 0x0]

needs_wm = unittest.skipIf(WM is None, "there are no workspaces or stacking without a window "
                                       "manager")


def right(g):
    return g.x + g.width


def bottom(g):
    return g.y + g.height


class Desktop(unittest.TestCase):
    """One X session per class, with this run's window manager; each test starts Vornell."""

    session = {}

    @classmethod
    def setUpClass(cls):
        cls.x = XSession(wm=WM, a11y=False, **cls.session).__enter__()
        try:
            cls.spy = Spy(cls.x)
        except BaseException:
            cls.x.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.x.close()

    @contextlib.contextmanager
    def running(self, ini="", env=None):
        """Vornell on this settings file, its strip on screen; killed when the block ends."""
        # No screen reader here: nothing should start the accessibility bus for it.
        app = Vornell(self.x, ini, env={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": None, **(env or {})})
        try:
            app.strip = app.wait_window("Vornell", dialog=False)
            yield app
        finally:
            app.kill()
            text = app.log().strip()
            if text:
                sys.stderr.write(f"--- Vornell's output ---\n{text}\n")

    @contextlib.contextmanager
    def xlogo(self, at):
        """Another program's window, its top-left corner at `at`, for the block."""
        proc = self.x.spawn(["xlogo", "-geometry", f"160x120+{at[0]}+{at[1]}"],
                            f"xlogo-{len(self.x._procs)}.log")
        try:
            yield wait_for("xlogo's window", lambda: next((
                w for w in self.x.named_windows() if w.name == "xlogo" and
                self.x.viewable(w.id)), None))
        finally:
            proc.kill()
            proc.wait(timeout=5)
            wait_for("xlogo to go", lambda: not any(
                w.name == "xlogo" for w in self.x.named_windows()))

    def wait_strip(self, app, two_rows=False, on_top=False):
        """Waits for the strip in its place in the work area, as the area is at each look
        (a window manager may still be moving its bar)."""
        def placed():
            area = self.x.work_area()
            g = self.x.geometry(app.strip.id)
            expected = strip_geometry(two_rows, on_top, area)
            near = all(abs(a - b) <= 1 for a, b in zip(
                (g.x, g.y, g.width, g.height),
                (expected.x, expected.y, expected.width, expected.height)))
            # Flush: not a pixel off the work area's edges, not a pixel beyond them.
            flush = on_top or (right(g), bottom(g)) == (area[0] + area[2], area[1] + area[3])
            return near and flush
        try:
            wait_for("the strip in its place", placed, timeout=5)
            return self.x.geometry(app.strip.id)
        except AssertionError:
            pass
        area = self.x.work_area()
        self.fail(f"strip {self.x.geometry(app.strip.id)}, expected "
                  f"{strip_geometry(two_rows, on_top, area)}"
                  f"{'' if on_top else ' flush in the corner'} of the work area {area} "
                  f"(_NET_WORKAREA {self.x.work_area_property()} clipped to the primary "
                  f"monitor {self.x.primary_monitor()})")

    def open_panel(self, app):
        """Clicks the strip's GDI gauge and waits for the panel, centred on the work area by
        its outer frame, with the keyboard focus."""
        g = self.x.geometry(app.strip.id)
        self.x.click(g.x + 20, g.y + g.height // 4 + 2)
        panel = app.wait_window("Vornell", dialog=True)
        outer = wait_for("the panel's frame", lambda: (
            WM is None or self.x.frame_extents(panel.id) != (0, 0, 0, 0)) and
            self.x.outer_geometry(panel.id))
        area = self.x.work_area()
        app.wait_geometry(panel.id, centred(outer, area), outer=True)
        wait_for("the panel to have the keyboard focus",
                 lambda: self.x.focused_window() == int(panel.id, 16))
        return panel

    def ok(self, app):
        """Enter in the panel: its OK command; waits for the strip alone and returns it."""
        self.x.key("Return")
        app.wait_gone("Vornell", dialog=True)
        return app.wait_only_gauge()

    def screenshot(self, name, geometry):
        # tests/e2e/refresh_docs.sh copies them to docs/screenshots/desktops/.
        self.x.screenshot(os.path.join(artifacts_dir(), name), geometry)

    def wait_first_tick(self, strip):
        """Waits for the gauges' captions: until the first tick the gauges are plain grey."""
        shot = os.path.join(self.x.tmp, "tick.png")

        def dark_text():
            self.x.screenshot(shot, Geometry(strip.x, strip.y, strip.width * 3 // 4,
                                             strip.height))
            mean = self.x.run("convert", shot, "-colorspace", "gray", "-threshold", "30%",
                              "-format", "%[fx:mean]", "info:")
            return float(mean) < 1
        wait_for("the first tick's captions on the strip", dark_text)

    def screenshot_title_bar(self, panel):
        outer = self.x.outer_geometry(panel.id)
        top = self.x.frame_extents(panel.id)[2]
        self.screenshot("panel-title.png", Geometry(outer.x, outer.y, outer.width,
                                                      max(top, 1)))

    def shown_elsewhere_first(self, window):
        """None when the window's frame was first mapped where it is now (it never showed
        elsewhere), else where it was first shown and where it went."""
        top = self.x.toplevel(window.id)
        first, now = self.spy.first_shown(top), self.spy.now(top)
        near = (lambda a, b: a is not None and b is not None and all(
            abs(p - q) <= 1 for p, q in zip((a.x, a.y, a.width, a.height),
                                            (b.x, b.y, b.width, b.height))))
        # mutter maps its frame at the window's own size and place, then frames the window
        # round it: what shows is the window where it stays.
        if near(first, now) or (WM in FRAME_MAPPED_AT_WINDOW and
                                near(first, self.x.geometry(window.id))):
            return None
        return f"first shown at {first}, then moved to {now}"

    def geometry_equal(self, a, b):
        return (a.x, a.y, a.width, a.height) == (b.x, b.y, b.width, b.height)

    def assertNear(self, actual, expected, what=""):
        self.assertIsNotNone(actual, f"{what}: never shown")
        for field in ("x", "y", "width", "height"):
            a, e = getattr(actual, field), getattr(expected, field)
            self.assertLessEqual(abs(a - e), 1, f"{what} {field}: {actual} vs {expected}")



class OnePrimaryScreen(Desktop):

    # name, settings file, two rows, along the top edge, always on top
    PLACES = [
        ("one row in the corner", "", False, False, False),
        ("two rows in the corner", "[Options]\nShowDateAndTime=1\n", True, False, False),
        ("one row along the top, topmost", "[Options]\nAlwaysOnTop=1\n[View]\nShowOnTop=1\n",
         False, True, True),
        ("two rows along the top", "[Options]\nShowDateAndTime=1\n[View]\nShowOnTop=1\n",
         True, True, False),
    ]

    def test_strip_placed_in_the_work_area_and_kept_out_of_lists(self):
        for name, ini, two_rows, on_top, topmost in self.PLACES:
            with self.subTest(name), self.running(ini) as app:
                g = self.wait_strip(app, two_rows, on_top)
                # Placed before it was mapped: no frame ever showed it anywhere else.
                top = self.x.toplevel(app.strip.id)
                self.assertNear(self.spy.first_shown(top), self.spy.now(top),
                                "the strip's first frame on screen")
                self.assertEqual(self.x.frame_extents(app.strip.id), (0, 0, 0, 0), "a frame")
                self.assertIn("NORMAL", self.x.window_types(app.strip.id))
                state = self.x.net_state(app.strip.id)
                self.assertLessEqual({"SKIP_TASKBAR", "SKIP_PAGER"}, state, "out of lists")
                desktops = self.x.cardinals(app.strip.id, "_NET_WM_DESKTOP")
                self.assertTrue("STICKY" in state or desktops == [0xFFFFFFFF],
                                f"on every workspace: state {state}, desktop {desktops}")
                if WM:
                    self.assertEqual("ABOVE" in state, topmost, "_NET_WM_STATE_ABOVE")
                if not two_rows and not on_top:
                    self.wait_first_tick(g)
                    self.screenshot("strip.png", g)

    # Each step: the strip along the top edge or not, two rows or one, Always On Top or not.
    # Every step moves it (xfwm4 then holds it back and the strip is shown again) and most
    # change the rows or Always On Top too.
    MOVES = [(True, False, True), (False, True, True), (True, True, False), (False, False, False),
             (True, False, False), (False, True, True), (True, True, True), (False, False, True),
             (True, False, True), (False, True, False), (True, True, False),
             (False, False, False)]

    def test_strip_keeps_its_states_through_moves(self):
        with self.running() as app:
            self.wait_strip(app)
            now = (False, False, False)
            for step, wanted in enumerate(self.MOVES):
                on_top, two_rows, topmost = wanted
                with self.subTest(step=step, on_top=on_top, two_rows=two_rows, topmost=topmost):
                    self.open_panel(app)
                    # The focus starts on Always On Top; Show Date and Time is next, On Top and
                    # On Bottom four and five boxes on.
                    keys, at = [], 0
                    if topmost != now[2]:
                        keys.append("space")
                    if two_rows != now[1]:
                        keys += ["Tab", "space"]
                        at = 1
                    keys += ["Tab"] * ((4 if on_top else 5) - at) + ["space"]
                    self.x.key(*keys)
                    # Found again: a strip the toolkit made anew would be another window.
                    app.strip = self.ok(app)
                    now = wanted
                    self.assertEqual(app.settings()["View"]["ShowOnTop"], str(int(on_top)))
                    try:
                        # Moved while it is shown: the window manager may hold it back.
                        self.wait_strip(app, two_rows, on_top)
                        self.wait_states(app, topmost)
                        self.wait_painted(app)
                    except subprocess.CalledProcessError:
                        self.fail(f"the strip's window {app.strip.id} went away: a new one "
                                  "that the window manager was told nothing about")

    def wait_states(self, app, topmost):
        """Waits for the strip's window states as it asks for them: on every workspace, out of
        the task bar and pager, and above other windows as Always On Top says."""
        def states():
            state = self.x.net_state(app.strip.id)
            desktops = self.x.cardinals(app.strip.id, "_NET_WM_DESKTOP")
            return state, desktops

        def kept():
            state, desktops = states()
            return ({"SKIP_TASKBAR", "SKIP_PAGER"} <= state and
                    ("STICKY" in state or desktops == [0xFFFFFFFF]) and
                    (WM is None or ("ABOVE" in state) == topmost))
        try:
            wait_for("the strip's states", kept, timeout=5)
        except AssertionError:
            state, desktops = states()
            self.fail(f"the strip's _NET_WM_STATE {sorted(state)}, _NET_WM_DESKTOP {desktops}, "
                      f"Always On Top {topmost}")

    def wait_painted(self, app):
        """Waits until the screen shows the strip as the strip draws itself: under a
        compositor the two differ when the compositor no longer paints it."""
        screen, own = (os.path.join(self.x.tmp, n) for n in ("screen.png", "own.png"))

        def same():
            g = self.x.geometry(app.strip.id)
            self.x.screenshot(screen, g)
            self.x.run("import", "-window", app.strip.id, own)
            out = subprocess.run(["compare", "-metric", "AE", screen, own, "null:"],
                                 capture_output=True, text=True, timeout=10)
            return out.stderr.strip() == "0"
        wait_for("the strip on screen as it draws itself", same, timeout=5)

    @unittest.skipUnless(WM in ("icewm", "fluxbox"), "a task bar of its own to read")
    def test_strip_not_on_the_task_bar(self):
        with self.running() as app:
            self.wait_strip(app)
            # Started after the strip: once its button is there, the strip's would be too.
            with self.xlogo((100, 100)):
                buttons = wait_for("xlogo's button on the task bar", self.task_buttons)
                self.assertEqual(len(buttons), 1, f"buttons on {WM}'s task bar: {buttons}")

    def task_buttons(self):
        """The buttons on the window manager's task bar, one per window it lists."""
        if WM == "icewm":
            pane = next(w for w in self.x.named_windows() if w.name == "TaskPane")
            return self.shown_children(pane.id)
        # fluxbox: its toolbar fills the band below the work area; the widest part of it is
        # the icon bar, which holds the buttons.
        area = self.x.work_area()
        toolbar = next(w for w in self.shown_children(self.x.root()) if
                       self.x.geometry(w).y == area[1] + area[3] and
                       self.x.geometry(w).width > area[2] // 2)
        iconbar = max(self.shown_children(toolbar), key=lambda w: self.x.geometry(w).width)
        return self.shown_children(iconbar)

    def shown_children(self, wid):
        out = self.x.run("xwininfo", "-children", "-id", wid)
        children = re.findall(r"^\s+(0x[0-9a-f]+) ", out.split("children:", 1)[-1], re.M)
        return [c for c in children if self.x.viewable(c)]

    @needs_wm
    def test_strip_on_every_workspace(self):
        with self.running() as app:
            g = self.wait_strip(app)
            with self.xlogo((100, 100)) as other:
                self.x.xdotool("set_desktop", 1)
                wait_for("the second workspace",
                         lambda: self.x.cardinals("-root", "_NET_CURRENT_DESKTOP") == [1])
                # The other program's window stays behind on the first workspace.
                wait_for("xlogo to be left behind", lambda: not self.shown(other.id))
                self.assertTrue(self.shown(app.strip.id), "the strip on workspace 2")
                self.assertNear(self.x.geometry(app.strip.id), g, "the strip on workspace 2")
                self.x.xdotool("set_desktop", 0)
                wait_for("the first workspace",
                         lambda: self.x.cardinals("-root", "_NET_CURRENT_DESKTOP") == [0])

    @needs_wm
    def test_always_on_top_stays_above_an_active_window(self):
        for topmost in (True, False):
            with self.subTest(always_on_top=topmost), \
                    self.running(f"[Options]\nAlwaysOnTop={int(topmost)}\n") as app:
                g = self.wait_strip(app)
                with self.xlogo((right(g) - 120, bottom(g) - 100)) as other:
                    self.x.xdotool("windowactivate", other.id)
                    wait_for("xlogo to be the active window", lambda: self.x.windows_prop(
                        "-root", "_NET_ACTIVE_WINDOW")[:1] == [int(other.id, 16)])
                    self.assertTrue(self.overlap(self.x.outer_geometry(other.id), g),
                                    "xlogo over the strip")
                    where = "above" if topmost else "below"
                    # What shows is how the frames are stacked under the root.
                    wait_for(f"the strip {where} xlogo", lambda: self.above_in_tree(
                        app.strip.id, other.id) == topmost)
                    self.assertEqual(self.x.above(app.strip.id), topmost, "_NET_WM_STATE_ABOVE")
                    if WM not in STACKING_LIST_IN_MAPPING_ORDER:
                        stacking = self.x.windows_prop("-root", "_NET_CLIENT_LIST_STACKING")
                        strip, logo = int(app.strip.id, 16), int(other.id, 16)
                        self.assertEqual(stacking.index(strip) > stacking.index(logo), topmost,
                                         f"_NET_CLIENT_LIST_STACKING {stacking}: the strip "
                                         f"{where}")

    def shown(self, wid):
        """Whether a window shows on the current workspace: mapped, and not iconic (mutter
        keeps the windows of other workspaces mapped and marks them iconic)."""
        return self.x.viewable(wid) and "Iconic" not in self.x.prop(wid, "WM_STATE")

    def overlap(self, a, b):
        return a.x < right(b) and b.x < right(a) and a.y < bottom(b) and b.y < bottom(a)

    def above_in_tree(self, wid, other):
        """Whether the root child holding wid is stacked above the one holding other."""
        out = self.x.run("xwininfo", "-root", "-children")
        # xwininfo lists the root's children from the top of the stack down.
        order = [int(w, 16) for w in re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M)]
        a, b = int(self.x.toplevel(wid), 16), int(self.x.toplevel(other), 16)
        return order.index(a) < order.index(b)

    def test_panel_first_shown_centred_on_the_work_area(self):
        with self.running() as app:
            for opening in ("first", "second"):
                with self.subTest(opening=opening):
                    panel = self.open_panel(app)
                    if opening == "first" and WM:
                        self.screenshot_title_bar(panel)
                    elsewhere = self.shown_elsewhere_first(panel)
                    self.ok(app)
                    # fluxbox never answers the request for a window's frame (see
                    # wm_round_trip), so nothing can know its frame before it has framed one
                    # of the program's windows: the first opening there is centred once
                    # framed, and only later ones are checked for their first frame.
                    if WM == "fluxbox" and opening == "first":
                        continue
                    # The frame must be known before the window is mapped, or the panel shows
                    # up off centre first and then jumps.
                    self.assertIsNone(elsewhere, f"the panel's {opening} frame on screen")

    def test_alarm_box_first_shown_centred_on_the_work_area(self):
        # The program's clock starts a few seconds before its alarm. A program started after
        # it never sees the alarm's second: the lead leaves a loaded machine time to start.
        lead = 8
        alarm = datetime.datetime(2026, 1, 1, 9, 0, tzinfo=datetime.timezone.utc).timestamp()
        ini = ("[Options]\nEnableAlarm=1\n"
               "[Alarms]\nAlarm1Time=09:00 AM\nAlarm1Message=tea\nAlarm1Enabled=1\n")
        with self.running(ini, env=clock_env(alarm - lead)) as app:
            box = wait_for("the alarm box", lambda: app.window("Alarm 1"), timeout=lead + 12)
            outer = wait_for("the box's frame", lambda: (
                WM is None or self.x.frame_extents(box.id) != (0, 0, 0, 0)) and
                self.x.outer_geometry(box.id))
            area = self.x.work_area()
            app.wait_geometry(box.id, centred(outer, area), outer=True)
            # fluxbox never answers the question for a frame, and nothing else has been framed
            # yet: its first box is centred once framed.
            if WM != "fluxbox":
                self.assertIsNone(self.shown_elsewhere_first(box), "the box's frame on screen")
            self.x.key("Return")
            app.wait_only_gauge()

    @needs_wm
    def test_strip_takes_no_focus_after_a_workspace_round_trip(self):
        with self.running() as app:
            self.wait_strip(app)
            with self.xlogo((100, 100)) as other:
                self.x.xdotool("windowactivate", other.id)
                wait_for("xlogo to have the keyboard focus",
                         lambda: self.x.focused_window() == int(other.id, 16))
                for desktop in (1, 0):
                    self.x.run("wmctrl", "-s", str(desktop))
                    wait_for(f"workspace {desktop + 1}", lambda: self.x.cardinals(
                        "-root", "_NET_CURRENT_DESKTOP") == [desktop])
                    # The window manager has given the focus where it gives it by then.
                    self.x.wm_round_trip()
                    self.assertNotEqual(self.x.focused_window(), int(app.strip.id, 16),
                                        f"the strip has the focus on workspace {desktop + 1}")
                # Back on its workspace, the window the user was typing in has it again.
                wait_for("xlogo to have the keyboard focus again",
                         lambda: self.x.focused_window() == int(other.id, 16))
            # Asked for, the strip still gets it: the panel closed by OK hands it back.
            self.open_panel(app)
            self.ok(app)
            wait_for("the strip to have the keyboard focus",
                     lambda: self.x.focused_window() == int(app.strip.id, 16))

    def test_panel_frame_offers_moving_only(self):
        with self.running() as app:
            panel = self.open_panel(app)
            self.assertEqual(self.x.cardinals(panel.id, "_MOTIF_WM_HINTS"),
                             MOVE_ONLY_WITH_TITLE, "Motif hints")
            if WM is None:
                return
            offered = {a.removeprefix("_NET_WM_ACTION_")
                       for a in self.x.atoms(panel.id, "_NET_WM_ALLOWED_ACTIONS")}
            self.assertIn("MOVE", offered)
            self.assertEqual(offered & WINDOW_BOXES, STILL_OFFERED.get(WM, set()),
                             f"what {WM} offers: {sorted(offered)}")
            self.check_minimise_undone(app, panel, "MINIMIZE" in offered)
            self.check_close_refused(app, panel)

    def check_minimise_undone(self, app, panel, offered):
        top = self.x.toplevel(panel.id)
        # Moved by the user first: taken back from a minimise, it stays where they put it.
        centred = self.spy.now(top)
        self.x.xdotool("windowmove", panel.id, "40", "60")
        wait_for("the panel moved by the user",
                 lambda: not self.geometry_equal(self.spy.now(top), centred))
        self.x.wm_round_trip()
        before = self.spy.now(top)
        mark = self.spy.mark()
        self.x.xdotool("windowminimize", panel.id)
        self.x.wm_round_trip()

        def touched():
            return any(not mapped or not self.geometry_equal(g, before)
                       for mapped, g in self.spy.history(top, since=mark))
        if offered:
            # A window manager that offers it minimises (or starts to): the program must
            # take it back.
            wait_for(f"{WM} to minimise the panel", touched)

        def restored():
            states = self.spy.history(top)
            return (self.x.viewable(panel.id) and states[-1][0] and
                    self.geometry_equal(states[-1][1], before) and
                    "HIDDEN" not in self.x.net_state(panel.id) and
                    "Iconic" not in self.x.prop(panel.id, "WM_STATE"))
        wait_for("the panel back on screen, as it was", restored)
        # The program's last look at a shown window's frame comes 400 ms after it is shown: a
        # window it wrongly takes for misplaced has moved by then.
        time.sleep(1.0)
        self.assertTrue(restored(), f"the panel after the restore: {self.spy.now(top)}")
        sys.stderr.write(f"{WM} {'minimised' if touched() else 'refused to minimise'} "
                         "the panel\n")

    def check_close_refused(self, app, panel):
        # Ticks Show Date and Time; only a panel still open can then confirm it with Enter.
        self.focus(panel)
        self.x.key("Tab", "space")
        requests = [("_NET_CLOSE_WINDOW", lambda: self.x.run("wmctrl", "-i", "-c", panel.id))]
        if WM == "openbox":
            requests.append(("Alt+F4", lambda: self.x.key("alt+F4")))
        for name, request in requests:
            with self.subTest(close=name):
                self.focus(panel)
                request()
                # The window manager has passed the request on before the key below.
                self.x.wm_round_trip()
                self.assertTrue(self.x.viewable(panel.id), f"the panel after {name}")
        self.focus(panel)
        self.ok(app)
        self.wait_strip(app, two_rows=True)
        self.assertEqual(app.settings()["Options"]["ShowDateAndTime"], "1",
                         "confirmed by the panel that was asked to close")

    def focus(self, panel):
        if self.x.focused_window() != int(panel.id, 16):
            self.x.xdotool("windowactivate", panel.id)
        wait_for("the panel to have the keyboard focus",
                 lambda: self.x.focused_window() == int(panel.id, 16))

    # name, environment, Xft.dpi, two rows
    SCALES = [
        ("Xft.dpi 144", {}, 144, False),
        ("QT_SCALE_FACTOR 1.5", {"QT_SCALE_FACTOR": "1.5"}, None, True),
    ]

    def test_strip_inside_the_screen_at_one_and_a_half(self):
        for name, env, dpi, two_rows in self.SCALES:
            with self.subTest(name):
                self.x.set_dpi(dpi)
                self.addCleanup(self.x.set_dpi, None)
                with self.running("[Options]\nShowDateAndTime=1\n" if two_rows else "",
                                  env) as app:
                    size = (193, 33) if two_rows else (209, 16)
                    width, height = round(size[0] * 1.5), round(size[1] * 1.5)

                    def in_corner():
                        area, g = self.x.work_area(), self.x.geometry(app.strip.id)
                        gaps = (area[0] + area[2] - right(g), area[1] + area[3] - bottom(g))
                        return all(0 <= gap <= 2 for gap in gaps) and \
                            abs(g.width - width) <= 1 and abs(g.height - height) <= 1
                    try:
                        wait_for("the scaled strip in the corner", in_corner, timeout=5)
                        continue
                    except AssertionError:
                        pass
                    self.fail(f"strip {self.x.geometry(app.strip.id)}, expected {width}x{height} "
                              f"inside {self.x.work_area()} and within 2 px of its bottom-right "
                              "corner")


LEFT, RIGHT = "left:1280x768+0+0", "right:1024x768+1280+0"


class TwoMonitors(Desktop):
    """A 2304 x 768 screen split into a left 1280 x 768 monitor and a right 1024 x 768 one."""

    session = {"screen": (2304, 768), "monitors": (LEFT, RIGHT + "*")}

    def test_strip_and_panel_on_the_primary_monitor(self):
        with self.running() as app:
            area = self.x.work_area()
            self.assertEqual(area[0], 1280, f"the right monitor's work area {area}")
            g = self.wait_strip(app)
            self.assertEqual(right(g), 2304)
            self.open_panel(app)
            self.ok(app)

            if WM == "xfwm4":
                # xfwm4 holds a shown window that moves to another monitor at the monitors'
                # border (x = 1280 here), and in this test the strip mapped again there stays
                # too (by hand it lands flush): a known fault, left open.
                return
            self.x.set_monitors(LEFT + "*", RIGHT)
            wait_for("the left monitor as primary", lambda: self.x.primary_monitor()[0] == 0)
            g = self.wait_strip(app)
            self.assertEqual(right(g), 1280)
            self.open_panel(app)
            self.ok(app)


class ScreenSizeChange(Desktop):
    """A 1280 x 1024 screen that a display settings tool sets to 1024 x 768 and back."""

    session = {"screen": (1280, 1024)}

    def test_strip_follows_the_screen_size(self):
        with self.running() as app:
            self.wait_strip(app)
            for size in ((1024, 768), (1280, 1024)):
                with self.subTest(size=size):
                    self.x.set_screen_size(*size)
                    wait_for(f"a {size} monitor", lambda: self.x.primary_monitor()[2:] == size)
                    # mutter publishes the new work area a moment after the monitor.
                    wait_for(f"a work area {size[0]} wide",
                             lambda: sum(self.x.work_area()[::2]) == size[0])
                    g = self.wait_strip(app)
                    self.assertEqual(right(g), size[0])


if __name__ == "__main__":
    main()
