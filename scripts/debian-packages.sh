# SPDX-License-Identifier: MIT
# Installing Debian packages for the set-up, sourced by install-deps.sh.
# Without root and without sudo nothing can be installed: the set-up then
# names the missing packages and the one command to run as root, and stops.

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# Installs those of the given Debian packages that are not installed yet.
install_missing() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
    echo "talvex set-up: these Debian packages are missing: ${missing[*]}. Install them as root" \
         "(there is no sudo here), then run the set-up again: apt-get update && apt-get install -y" \
         "${missing[*]}" >&2
    exit 1
  fi
  echo "installing Debian packages: ${missing[*]}"
  sudo_if_needed apt-get update -qq
  sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}
