"""BackupVitrano.exe and vitrano-restaurar.exe as shipped: 64-bit Windows programs (the agent with a
window, the support tool for the console) that need no DLL beyond Windows' own, with the exploit
mitigations declared, no symbol table (it and the debug information in a file beside each), their
manifest, version information and icon."""
import os
import re
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zlib

from pe_resources import resources

AGENT = os.environ["VITRANO_AGENT_BINARY"]
RESTORE_PROGRAM = os.environ["VITRANO_RESTORE_PROGRAM"]
WINDOWS_OWN = {"advapi32.dll", "bcrypt.dll", "comctl32.dll", "crypt32.dll", "gdi32.dll", "kernel32.dll",
               "msvcrt.dll", "secur32.dll", "shell32.dll", "user32.dll", "wininet.dll", "ws2_32.dll"}
RT_ICON, RT_VERSION, RT_GROUP_ICON, RT_MANIFEST = 3, 16, 14, 24
ICON_SIZES = {16, 20, 24, 32, 40, 48, 64, 256}
SUPPORTED_OS = {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}  # Windows 10 and 11


def objdump(binary, *options):
    return subprocess.run(["x86_64-w64-mingw32-objdump", *options, binary], capture_output=True, text=True,
                          check=True).stdout


def section_names(binary):
    return re.findall(r"^\s*\d+\s+(\S+)", objdump(binary, "-h"), re.MULTILINE)


def element(tree, tag):
    return next(node for node in tree.iter() if node.tag.rsplit("}", 1)[-1] == tag)


class WindowsProgram:
    """What both programs share; each test class names its program and its kind."""
    BINARY = None
    KIND = None
    NAME = None

    def test_is_a_64_bit_program_of_its_kind(self):
        kind = subprocess.run(["file", "-b", self.BINARY], capture_output=True, text=True, check=True).stdout
        self.assertRegex(kind, r"^PE32\+ executable \(%s\) x86-64" % self.KIND)

    def test_imports_only_windows_own_libraries(self):
        imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", objdump(self.BINARY, "-p"))}
        self.assertTrue(imported)
        self.assertLessEqual(imported, WINDOWS_OWN, imported - WINDOWS_OWN)

    def test_declares_the_exploit_mitigations(self):
        headers = objdump(self.BINARY, "-p")
        characteristics = int(re.search(r"^DllCharacteristics\s+([0-9a-fA-F]+)", headers, re.MULTILINE).group(1), 16)
        for name, flag in {"HIGH_ENTROPY_VA": 0x20, "DYNAMIC_BASE": 0x40, "NX_COMPAT": 0x100,
                           "TERMINAL_SERVER_AWARE": 0x8000}.items():
            with self.subTest(name):
                self.assertTrue(characteristics & flag, f"DllCharacteristics {characteristics:#x}")
        self.assertRegex(headers, r"Base Relocation Directory \[\.reloc\]")

    def test_is_stripped_of_its_symbol_table_and_links_its_debug_file(self):
        self.assertIn("no symbols", objdump(self.BINARY, "-t"))
        sections = section_names(self.BINARY)
        self.assertFalse([name for name in sections if name.startswith(".debug")], sections)
        self.assertIn(".gnu_debuglink", sections)
        with tempfile.TemporaryDirectory() as folder:
            dumped = os.path.join(folder, "debuglink")
            subprocess.run(["x86_64-w64-mingw32-objcopy", "--dump-section", f".gnu_debuglink={dumped}", self.BINARY,
                            os.path.join(folder, "copy.exe")], check=True)
            with open(dumped, "rb") as file:
                link = file.read()
        name = link[:link.index(b"\0")].decode()
        self.assertEqual(name, self.NAME + ".exe.debug")
        debug_file = os.path.join(os.path.dirname(self.BINARY), name)
        with open(debug_file, "rb") as file:
            self.assertEqual(struct.unpack("<I", link[-4:])[0], zlib.crc32(file.read()))
        debug_sections = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", debug_file], capture_output=True,
                                        text=True, check=True).stdout
        self.assertIn(".debug_info", debug_sections)
        # Our code in it is stack protected: the debug file keeps the symbol table.
        self.assertRegex(objdump(debug_file, "-t"), r"\b__stack_chk_fail\b")

    def test_manifest_runs_as_invoker_dpi_aware_with_long_paths_and_common_controls_6(self):
        found = resources(self.BINARY)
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

    def test_version_information_names_the_program_and_the_version(self):
        found = resources(self.BINARY)
        self.assertIn((RT_VERSION, 1), found)
        text = found[(RT_VERSION, 1)].decode("utf-16-le", errors="replace")
        self.assertIn("OriginalFilename\0%s.exe" % self.NAME, text)
        self.assertRegex(text, r"ProductVersion\0\d+\.\d+\.\d+")

    def test_first_icon_group_holds_every_size(self):
        found = resources(self.BINARY)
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


class AgentProgram(WindowsProgram, unittest.TestCase):
    BINARY, KIND, NAME = AGENT, "GUI", "BackupVitrano"


class RestoreProgram(WindowsProgram, unittest.TestCase):
    BINARY, KIND, NAME = RESTORE_PROGRAM, "console", "vitrano-restaurar"


if __name__ == "__main__":
    unittest.main(verbosity=2)
