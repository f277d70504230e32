#!/usr/bin/python3
"""The hourly chime is heard: a private sound server with a null sink records what Vornell
plays while its clock, set a few seconds before a full hour by libfaketime, passes the hour.

The sound server is PulseAudio on its own socket in the session's runtime directory; parec
records the sink's monitor, sox measures the recording. Vornell's clock is the real one moved
by a whole number of seconds, so the test knows which second the program is in."""

import datetime
import os
import re
import signal
import subprocess
import time
import wave

from vornell_e2e import E2ETest, clock_env, main, wait_for

# The program starts a few seconds before 09:00 (UTC): time to map the strip and tick first.
HOUR = datetime.datetime(2026, 1, 1, 9, 0, 0, tzinfo=datetime.timezone.utc).timestamp()
LEAD_SECONDS = 4
# The bell lasts a fraction of a second; the recording runs until this second of the
# program's clock has passed.
HEARD_BY = HOUR + 2

CHIME_ON = "[Options]\nShowDateAndTime=1\nHourlyChime=1\nEnableAlarm=0\n"
CHIME_OFF = "[Options]\nShowDateAndTime=1\nHourlyChime=0\nEnableAlarm=0\n"
# The chime and the alarm's beep in the same second, then the alarm's box.
CHIME_AND_ALARM = ("[Options]\nShowDateAndTime=1\nHourlyChime=1\nEnableAlarm=1\n"
                   "[Alarms]\nAlarm1Time=09:00 AM\nAlarm1Message=tea\nAlarm1Enabled=1\n")

# Loud enough to be a played sound: the theme's bell peaks near 0.5, silence is 0.
SOUND = 0.1


def max_amplitude(path):
    """sox's maximum amplitude of the recording, 0 to 1."""
    out = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True,
                         timeout=30)
    m = re.search(r"^Maximum amplitude:\s*(-?[0-9.]+)", out.stderr, re.MULTILINE)
    if not m:
        raise AssertionError("sox gave no amplitude: " + out.stderr)
    return float(m.group(1))


def sounds(path, window_ms=5, quiet=0.01):
    """How many sounds the recording holds: runs of loud 5 ms windows between quiet ones."""
    with wave.open(path, "rb") as w:
        width, rate, channels = w.getsampwidth(), w.getframerate(), w.getnchannels()
        data = w.readframes(w.getnframes())
    if width != 2:
        raise AssertionError(f"expected 16-bit samples, got {width * 8}")
    samples = memoryview(data).cast("h")
    step = rate * channels * window_ms // 1000
    count, loud = 0, False
    for start in range(0, len(samples), step):
        peak = max((abs(v) for v in samples[start:start + step]), default=0) / 32768
        if peak >= SOUND and not loud:
            count += 1
            loud = True
        elif peak < quiet:
            loud = False
    return count


class Sound(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.start_sound_server()
        except BaseException:
            cls.x.close()
            raise

    @classmethod
    def start_sound_server(cls):
        x = cls.x
        x.env["PULSE_SERVER"] = "unix:" + os.path.join(x.env["XDG_RUNTIME_DIR"], "pulse",
                                                        "native")
        x.spawn(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                 "-L", "module-null-sink sink_name=vsink", "-L", "module-native-protocol-unix"],
                "pulseaudio.log")
        wait_for("the sound server", lambda: "vsink" in x.run(
            "pactl", "list", "short", "sinks", check=False))
        x.run("pactl", "set-default-sink", "vsink")

    def recording(self, name, ini):
        """What the sink played while Vornell, started on ini a few seconds before the hour,
        passed the hour; the path of the WAV file."""
        path = os.path.join(self.x.tmp, name + ".wav")
        # Small fragments: parec keeps up to two seconds unwritten by default, and stopping it
        # drops what it holds.
        rec = self.x.spawn(["parec", "--latency-msec=20", "-d", "vsink.monitor",
                            "--file-format=wav", path], name + "-parec.log")
        wait_for("the recording to start", lambda: self.x.run(
            "pactl", "list", "short", "source-outputs", check=False).strip())
        env = clock_env(HOUR - LEAD_SECONDS)
        # A whole number of seconds, so the program's second is the test's too.
        offset = int(env["FAKETIME"])

        def program_clock():
            return time.time() + offset

        with self.running(ini, env=env) as app:
            strip = self.a11y.wait_window(app.a11y, "Vornell")
            # The program reads the faked clock: the hour before, then the hour itself.
            self.a11y.wait_find(strip, "label", "8:59 AM")
            self.a11y.wait_find(strip, "label", "9:00 AM")
            wait_for("the program's clock to pass the chime's second",
                     lambda: program_clock() >= HEARD_BY, timeout=LEAD_SECONDS + 10)
            if "Alarm1Enabled=1" in ini:
                app.wait_window("Alarm 1")
            rec.send_signal(signal.SIGINT)
            try:
                rec.wait(timeout=10)
            except subprocess.TimeoutExpired:
                raise AssertionError("parec did not stop") from None
        return path

    def test_chime_is_heard(self):
        path = self.recording("chime-on", CHIME_ON)
        self.assertGreater(max_amplitude(path), SOUND, "the bell in the recording")
        self.assertEqual(sounds(path), 1, "one chime, one sound")

    def test_no_chime_is_silence(self):
        path = self.recording("chime-off", CHIME_OFF)
        self.assertLess(max_amplitude(path), 0.001, "silence in the recording")

    def test_chime_and_alarm_are_two_sounds(self):
        path = self.recording("chime-and-alarm", CHIME_AND_ALARM)
        self.assertGreater(max_amplitude(path), SOUND, "the bell in the recording")
        self.assertEqual(sounds(path), 2, "the chime, then the alarm's beep")


if __name__ == "__main__":
    main()
