"""BackupVitrano.exe as shipped: a 64-bit Windows GUI program that needs no DLL beyond Windows' own."""
import os
import re
import subprocess
import unittest

BINARY = os.environ["VITRANO_AGENT_BINARY"]
WINDOWS_OWN = {"advapi32.dll", "bcrypt.dll", "comctl32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll",
               "shell32.dll", "user32.dll", "wininet.dll", "ws2_32.dll"}


class WindowsProgram(unittest.TestCase):
    def test_is_a_64_bit_gui_program(self):
        kind = subprocess.run(["file", "-b", BINARY], capture_output=True, text=True, check=True).stdout
        self.assertRegex(kind, r"^PE32\+ executable \(GUI\) x86-64")

    def test_imports_only_windows_own_libraries(self):
        headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", BINARY], capture_output=True, text=True,
                                 check=True).stdout
        imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}
        self.assertTrue(imported)
        self.assertLessEqual(imported, WINDOWS_OWN, imported - WINDOWS_OWN)


if __name__ == "__main__":
    unittest.main(verbosity=2)
