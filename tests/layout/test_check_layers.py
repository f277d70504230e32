#!/usr/bin/env python3
"""The layering check on the real tree, and on small trees that break one rule each."""
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import check_layers  # noqa: E402

SRC = Path(sys.argv.pop(1)) if len(sys.argv) > 1 else Path(__file__).parents[2] / 'src'

CLEAN = {
    'main.cpp': '#include "app/Registry.h"\n#include "platform/Platform.h"\n',
    'platform/Platform.h': '#include "platform/linux/Real.h"\n',
    'platform/linux/Real.h': '#include <sys/stat.h>\n#include "platform/Units.h"\n',
    'platform/linux/Real.cpp': 'const char* p = "/proc/stat";\n',
    'platform/Units.h': '#include <QSize>\n',
    'toolkit/Label.h': '#include "platform/Units.h"\n',
    'settings/Settings.h': '#include "platform/Platform.h"\n',
    'app/Registry.h': '#include "settings/Settings.h"\n#include "gauge/Gauge.h"\n',
    'gauge/Gauge.h': '#include "toolkit/Label.h"\n',
    'gauge/Gauge.cpp': '#include "gauge/Gauge.h"\n#include "app/Registry.h"\n',
}


def faults(changes):
    with tempfile.TemporaryDirectory() as d:
        for rel, text in {**CLEAN, **changes}.items():
            path = Path(d) / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return check_layers.check(Path(d))


class LayersTest(unittest.TestCase):
    def test_real_tree(self):
        self.assertEqual(check_layers.check(SRC), [])

    def test_clean_fixture(self):
        self.assertEqual(faults({}), [])

    def test_each_broken_rule_is_found(self):
        cases = {
            'cycle': ({'toolkit/Label.h': '#include "toolkit/Edit.h"\n',
                       'toolkit/Edit.h': '#include "toolkit/Label.h"\n'},
                      'include cycle: toolkit/Label.h -> toolkit/Edit.h -> toolkit/Label.h'),
            'system header in a window': ({'gauge/Gauge.cpp': '#include <sys/stat.h>\n'},
                                          'gauge/Gauge.cpp: includes platform header sys/stat.h'),
            'D-Bus in settings': ({'settings/Settings.h': '#include <QDBusMessage>\n'},
                                  'settings/Settings.h: includes platform header QDBusMessage'),
            'linux class in start-up': ({'main.cpp': '#include "platform/linux/Real.h"\n'},
                                        'main.cpp: includes platform header platform/linux/Real.h'),
            'linux reaches the toolkit': ({'platform/linux/Real.cpp': '#include "toolkit/Label.h"\n'},
                                          'platform/linux/Real.cpp: platform/ must not include '
                                          'toolkit/Label.h'),
            'toolkit reaches a window': ({'toolkit/Label.h': '#include "gauge/Gauge.h"\n'},
                                         'toolkit/Label.h: toolkit/ must not include gauge/Gauge.h'),
            'settings reaches the registry': ({'settings/Settings.h': '#include "app/Registry.h"\n'},
                                              'settings/Settings.h: settings/ must not include '
                                              'app/Registry.h'),
            'around the include roots': ({'platform/linux/Real.cpp': '#include "../../gauge/Gauge.h"\n'},
                                         'platform/linux/Real.cpp: includes ../../gauge/Gauge.h by a '
                                         'relative path'),
            '/proc in a window': ({'gauge/Gauge.cpp': 'auto f = "/proc/meminfo";\n'},
                                  'gauge/Gauge.cpp: names /proc outside platform/'),
        }
        for name, (changes, expected) in cases.items():
            with self.subTest(name):
                self.assertIn(expected, faults(changes))


if __name__ == '__main__':
    unittest.main()
