#!/usr/bin/python3
"""The form of the built Windows executable, read back from the file: subsystem, stack reserve,
version information, the application icon group and the manifest.

usage: check_executable.py <velkin-fonts.exe>
"""
import struct
import sys
import unittest

import pefile

EXE = None
ICON_GROUP_ID = 32512
RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24


def resources(pe, type_id):
    """{id: bytes} of every resource of one type (first language of each)."""
    found = {}
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != type_id:
            continue
        for item in entry.directory.entries:
            language = item.directory.entries[0]
            rva, size = language.data.struct.OffsetToData, language.data.struct.Size
            found[item.id] = pe.get_data(rva, size)
    return found


class ExecutableForm(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)

    def test_graphical_64_bit_program_with_a_2_mib_main_stack(self):
        header = self.pe.OPTIONAL_HEADER
        self.assertEqual(self.pe.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])
        self.assertEqual(header.Subsystem, pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])
        self.assertEqual(header.SizeOfStackReserve, 2 * 1024 * 1024)

    def test_version_information(self):
        strings = {}
        for info in self.pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                for table in info.StringTable:
                    strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
        expected = {
            "CompanyName": "KORVANTA",
            "FileDescription": "Velkin Fonts",
            "ProductName": "Velkin Fonts",
            "FileVersion": "1.0.0",
            "ProductVersion": "1.0.0",
        }
        self.assertEqual({k: strings.get(k) for k in expected}, expected)
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        numeric = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                   fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
        self.assertEqual(numeric, (1, 0, 0, 0))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS),
                         (fixed.FileVersionMS, fixed.FileVersionLS))

    def test_icon_group_32512_has_every_size_at_32_bits(self):
        groups = resources(self.pe, RT_GROUP_ICON)
        self.assertIn(ICON_GROUP_ID, groups)
        data = groups[ICON_GROUP_ID]
        _, kind, count = struct.unpack_from("<HHH", data, 0)
        self.assertEqual(kind, 1)
        icons = resources(self.pe, RT_ICON)
        sizes = []
        for n in range(count):
            width, height, _, _, _, bits, size, icon_id = struct.unpack_from(
                "<BBBBHHIH", data, 6 + 14 * n)
            side = width or 256
            self.assertEqual((width or 256), (height or 256))
            self.assertEqual(bits, 32, f"{side} px image")
            self.assertIn(icon_id, icons, f"{side} px image missing")
            self.assertEqual(len(icons[icon_id]), size)
            sizes.append(side)
        self.assertEqual(sorted(sizes), [16, 24, 32, 48, 64, 256])

    def test_manifest_asks_for_common_controls_6_and_per_monitor_dpi(self):
        manifests = resources(self.pe, RT_MANIFEST)
        self.assertIn(1, manifests)
        text = manifests[1].decode("utf-8")
        self.assertRegex(text, r'name="Microsoft\.Windows\.Common-Controls"\s+version="6\.0\.0\.0"')
        self.assertIn(">true/pm<", text)
        self.assertIn("PerMonitorV2", text)


if __name__ == "__main__":
    EXE = sys.argv.pop(1)
    unittest.main(verbosity=2)
