#!/usr/bin/env bash
# deps.sh GROUP... : makes sure the Debian packages of each group are
# installed. As root it installs what is missing; otherwise it prints the
# exact command that would and exits 1. The single list of what the project
# needs beyond the base toolchain.
#   all       every group
#   --check   only report: exit 1 when something is missing, print nothing
set -euo pipefail

all_groups="build sanitize tools console onvif browser lint fuzz windows arm64 package"

packages_of() {
  case "$1" in
    all) for g in $all_groups; do packages_of "$g"; done ;;
    # The compilers and build tools: Ninja builds every preset; ccache
    # makes a file compiled before nearly free to compile again.
    compile) echo "cmake g++ make ninja-build ccache pkg-config" ;;
    # ... and the test and benchmark frameworks, lld (which links the
    # programs and tests in a fifth of GNU ld's time), and what the
    # gateway's package is checked with (package, below).
    build) packages_of compile; echo "libgtest-dev libbenchmark-dev lld"; packages_of package ;;
    sanitize) echo "libasan8 libubsan1 libtsan2" ;;
    # The bench host and the virtual dome: XML, JSON, their command-line
    # parser, and TOML for the gateway's configuration.
    tool-libraries) echo "libpugixml-dev nlohmann-json3-dev libcli11-dev libtomlplusplus-dev" ;;
    # ... and python3 for their end-to-end tests over a pseudo-terminal;
    # ser2net, the serial device server that the network line's tests run
    # against; Prometheus's own parser, which reads serve's /metrics in them;
    # procps, whose pkill ends a tool by its command line as an operator does.
    tools) packages_of tool-libraries; echo "python3 ser2net python3-prometheus-client procps" ;;
    # What the main job (scripts/main.sh) builds: the driver and ptzhost,
    # which has the console in it.
    demo) packages_of compile; packages_of tool-libraries; packages_of console ;;
    # The web console's server libraries (ptzhost links the console):
    # Boost.Beast on Boost.Asio, headers only, JSON, and OpenSSL for its
    # TLS.
    console) echo "libboost-dev nlohmann-json3-dev libssl-dev" ;;
    # The ONVIF front end: namespace-aware XML, and digests and nonces;
    # and the clients its tests drive it with: libonvif (through a C
    # harness), onvif-util (WS-Discovery, in a network namespace that
    # iproute2 sets up) and Node.js for the npm package onvif.
    onvif)
      echo "libxml2-dev libssl-dev libonvif-dev onvif-tools iproute2 nodejs"
      command -v npm >/dev/null || echo npm ;;
    # The console's browser tests. A Node.js from elsewhere brings its own
    # npm and conflicts with Debian's, so npm is wanted only when missing.
    browser)
      echo "chromium chromium-driver nodejs"
      command -v npm >/dev/null || echo npm ;;
    lint) echo "clang-14 clang-format-14 clang-tidy-14" ;;
    # libFuzzer and its runtime (the fuzz preset compiles with clang++).
    fuzz) echo "clang libclang-rt-14-dev" ;;
    # Cross-build of the Windows DLLs and tools, and Wine to run their tests
    # (wine32 runs the 32-bit ones and needs the i386 architecture); the
    # header-only libraries that the tools' cross build stages
    # (cmake/PspStagedHeaders.cmake).
    windows) echo "g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 wine wine64 wine32:i386 libcli11-dev nlohmann-json3-dev libboost-dev libtomlplusplus-dev" ;;
    # The arm64 build (gateways on small ARM boxes): Debian's cross
    # compiler, the arm64 libraries through multiarch (which needs the arm64
    # architecture), toml++'s headers, which it stages, and qemu-user to run
    # its programs and tests.
    arm64) echo "g++-aarch64-linux-gnu qemu-user libtomlplusplus-dev libgtest-dev:arm64 libpugixml-dev:arm64 libboost-dev:arm64 libxml2-dev:arm64 libssl-dev:arm64" ;;
    # The gateway's Debian package (cpack -G DEB) and its checks: the
    # package's dependencies found by dpkg-shlibdeps, lintian, and
    # systemd-analyze and systemd-sysusers on the unit and the user.
    package) echo "dpkg-dev lintian systemd" ;;
    *) echo "deps.sh: unknown group '$1'" >&2; exit 2 ;;
  esac
}

check_only=0
groups=()
for arg in "$@"; do
  case "$arg" in
    --check) check_only=1 ;;
    *) groups+=("$arg") ;;
  esac
done

missing=()
for group in "${groups[@]}"; do
  for pkg in $(packages_of "$group"); do
    if ! dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
done
[ ${#missing[@]} -eq 0 ] && exit 0
[ $check_only -eq 1 ] && exit 1

# Packages of a foreign architecture (name:arch) need it enabled before the
# package lists are updated.
new_archs=()
for pkg in "${missing[@]}"; do
  case "$pkg" in
    *:*)
      arch=${pkg##*:}
      if [ "$arch" != "$(dpkg --print-architecture)" ] &&
         ! dpkg --print-foreign-architectures | grep -qx "$arch" &&
         [[ " ${new_archs[*]} " != *" $arch "* ]]; then
        new_archs+=("$arch")
      fi ;;
  esac
done

if [ "$(id -u)" -eq 0 ]; then
  echo "deps.sh: installing ${missing[*]}" >&2
  for arch in "${new_archs[@]}"; do dpkg --add-architecture "$arch"; done
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "deps.sh: missing packages; install them with:" >&2
  for arch in "${new_archs[@]}"; do echo "  sudo dpkg --add-architecture $arch" >&2; done
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
