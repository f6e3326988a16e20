"""BackupVitrano.exe as shipped: a 64-bit Windows GUI program that needs no DLL beyond Windows' own,
with the exploit mitigations declared, its debug information in a file beside it, its manifest and
its icon."""
import os
import re
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zlib

from pe_resources import resources

BINARY = os.environ["VITRANO_AGENT_BINARY"]
WINDOWS_OWN = {"advapi32.dll", "bcrypt.dll", "comctl32.dll", "crypt32.dll", "gdi32.dll", "kernel32.dll",
               "msvcrt.dll", "secur32.dll", "shell32.dll", "user32.dll", "wininet.dll", "ws2_32.dll"}
RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
ICON_SIZES = {16, 20, 24, 32, 40, 48, 64, 256}
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # Windows 10 and 11
}


def objdump(*options):
    return subprocess.run(["x86_64-w64-mingw32-objdump", *options, BINARY], capture_output=True, text=True,
                          check=True).stdout


def section_names():
    return re.findall(r"^\s*\d+\s+(\S+)", objdump("-h"), re.MULTILINE)


def element(tree, tag):
    return next(node for node in tree.iter() if node.tag.rsplit("}", 1)[-1] == tag)


class WindowsProgram(unittest.TestCase):
    def test_is_a_64_bit_gui_program(self):
        kind = subprocess.run(["file", "-b", BINARY], capture_output=True, text=True, check=True).stdout
        self.assertRegex(kind, r"^PE32\+ executable \(GUI\) x86-64")

    def test_imports_only_windows_own_libraries(self):
        imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", objdump("-p"))}
        self.assertTrue(imported)
        self.assertLessEqual(imported, WINDOWS_OWN, imported - WINDOWS_OWN)

    def test_declares_the_exploit_mitigations(self):
        headers = objdump("-p")
        characteristics = int(re.search(r"^DllCharacteristics\s+([0-9a-fA-F]+)", headers, re.MULTILINE).group(1), 16)
        for name, flag in {"HIGH_ENTROPY_VA": 0x20, "DYNAMIC_BASE": 0x40, "NX_COMPAT": 0x100,
                           "TERMINAL_SERVER_AWARE": 0x8000}.items():
            with self.subTest(name):
                self.assertTrue(characteristics & flag, f"DllCharacteristics {characteristics:#x}")
        self.assertRegex(headers, r"Base Relocation Directory \[\.reloc\]")

    def test_code_is_stack_protected(self):
        self.assertRegex(objdump("-t"), r"\b__stack_chk_fail\b")

    def test_is_stripped_and_links_its_debug_file(self):
        sections = section_names()
        self.assertFalse([name for name in sections if name.startswith(".debug")], sections)
        self.assertIn(".gnu_debuglink", sections)
        with tempfile.TemporaryDirectory() as folder:
            dumped = os.path.join(folder, "debuglink")
            subprocess.run(["x86_64-w64-mingw32-objcopy", "--dump-section", f".gnu_debuglink={dumped}", BINARY,
                            os.path.join(folder, "copy.exe")], check=True)
            with open(dumped, "rb") as file:
                link = file.read()
        name = link[:link.index(b"\0")].decode()
        self.assertEqual(name, "BackupVitrano.exe.debug")
        debug_file = os.path.join(os.path.dirname(BINARY), name)
        with open(debug_file, "rb") as file:
            self.assertEqual(struct.unpack("<I", link[-4:])[0], zlib.crc32(file.read()))
        debug_sections = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", debug_file], capture_output=True,
                                        text=True, check=True).stdout
        self.assertIn(".debug_info", debug_sections)

    def test_manifest_runs_as_invoker_dpi_aware_with_long_paths_and_common_controls_6(self):
        found = resources(BINARY)
        self.assertIn((RT_MANIFEST, 1), found)
        tree = ElementTree.fromstring(found[(RT_MANIFEST, 1)])
        level = element(tree, "requestedExecutionLevel")
        self.assertEqual((level.get("level"), level.get("uiAccess")), ("asInvoker", "false"))
        self.assertEqual(element(tree, "longPathAware").text, "true")
        self.assertEqual(element(tree, "dpiAwareness").text, "PerMonitorV2, PerMonitor")
        self.assertEqual(element(tree, "dpiAware").text, "true/pm")
        self.assertEqual({node.get("Id") for node in tree.iter() if node.tag.endswith("}supportedOS")}, SUPPORTED_OS)
        controls = [node for node in tree.iter() if node.tag.endswith("}assemblyIdentity")
                    and node.get("name") == "Microsoft.Windows.Common-Controls"]
        self.assertEqual([(node.get("version"), node.get("publicKeyToken")) for node in controls],
                         [("6.0.0.0", "6595b64144ccf1df")])
        self.assertIn(controls[0].get("processorArchitecture"), {"amd64", "*"})

    def test_first_icon_group_holds_every_size(self):
        found = resources(BINARY)
        groups = sorted(name for kind, name in found if kind == RT_GROUP_ICON)
        self.assertEqual(groups[:1], [1])
        group = found[(RT_GROUP_ICON, 1)]
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind), (0, 1))
        sizes = set()
        for index in range(count):
            width, height, _, _, _, bits, size, image = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
            self.assertEqual((width, bits), (height, 32))
            self.assertEqual(len(found[(RT_ICON, image)]), size)
            sizes.add(width or 256)
        self.assertEqual(sizes, ICON_SIZES)


if __name__ == "__main__":
    unittest.main(verbosity=2)
