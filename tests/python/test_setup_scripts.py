# SPDX-License-Identifier: MIT
"""The set-up scripts as a user without root meets them: missing Debian
packages are named with the one command to run as root, instead of dying
on a missing sudo."""
import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.mark.skipif(os.geteuid() != 0 or shutil.which("runuser") is None
                    or shutil.which("dpkg-query") is None,
                    reason="runs the script as the user nobody: needs root, runuser and dpkg")
def test_without_root_or_sudo_the_missing_packages_and_the_command_are_named():
    # A directory the user nobody can enter (pytest's own are root's only),
    # with a PATH of the few tools the script uses and no sudo.
    with tempfile.TemporaryDirectory() as directory:
        run_as_nobody(pathlib.Path(directory))


def run_as_nobody(tmp_path):
    tmp_path.chmod(0o755)
    tools = tmp_path / "bin"
    tools.mkdir()
    for tool in ("bash", "dpkg-query", "grep", "id"):
        (tools / tool).symlink_to(shutil.which(tool))
    script = tmp_path / "debian-packages.sh"
    shutil.copyfile(ROOT / "scripts" / "debian-packages.sh", script)
    result = subprocess.run(
        [shutil.which("runuser"), "-u", "nobody", "--", str(tools / "bash"), "-c",
         f"source {script}; install_missing tzdata talvex-no-such-package; echo went on"],
        capture_output=True, text=True, env={"PATH": str(tools), "HOME": str(tmp_path)},
        timeout=60, check=False)
    assert result.returncode == 1
    assert "went on" not in result.stdout and "sudo: " not in result.stderr
    lines = result.stderr.strip().splitlines()
    assert len(lines) == 1, result.stderr
    # the missing package only (tzdata is installed), and the command for root
    assert "missing: talvex-no-such-package." in lines[0]
    assert lines[0].endswith("apt-get install -y talvex-no-such-package")
