# The door's two commands: `make demo` (play at once, local logon) and `make test`.
BUILD     ?= build
GENERATOR ?= Ninja
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer:
# the gtest programs and the sysop tools they run, in a build directory of their
# own, built with clang (the plain build is g++'s; clang builds these in half
# the time).
SANITIZE_BUILD   ?= $(BUILD)-asan
SANITIZE_CXX     ?= clang++
SANITIZE_TARGETS  = test_platform test_console test_comms test_setup test_door test_game \
                    trivia-questions trivia-roster test_tools
SANITIZE_CTEST    = cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS) -E '^(e2e|demo|fuzz)[.]'

# Debian packages the demo needs (the door and the question tool), and those the
# standalone logon, the tests (binkd: the league's mail between boards), benchmarks
# (time: a tool's peak memory) and manual-page checks need besides.
DEMO_PACKAGES = cmake ninja-build g++
PACKAGES = $(DEMO_PACKAGES) libsodium-dev libgtest-dev libgmock-dev libbenchmark-dev \
           tmux python3-pyte python3-pytest socat clang libclang-rt-14-dev clang-tidy \
           clang-format groff-base binkd time
# The C++ files clang-format lays out and clang-tidy checks (.clang-format, .clang-tidy).
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)
TIDY_FILES   = '$(CURDIR)/(src|tests|tools|bench)/'

# The Debian package: its build tools, its test's (a minimal Debian system to
# install it in, a caller), and for arm64 the cross compiler, the
# arm64 libraries and qemu-user, which runs the question tool and the unit tests.
DEB_PACKAGES   = $(DEMO_PACKAGES) libsodium-dev debhelper dpkg-dev lintian git
DEB_TEST_PACKAGES = $(DEB_PACKAGES) debootstrap socat python3-pyte
ARM64_PACKAGES = $(DEB_PACKAGES) g++-aarch64-linux-gnu qemu-user qemu-user-binfmt \
                 libsodium-dev:arm64 libstdc++6:arm64 libgtest-dev:arm64 libgmock-dev:arm64

.PHONY: all deps deps-demo deps-deb deps-test-deb deps-arm64 configure build sanitize-build demo test sanitize \
        bench fuzz deb deb-arm64 arch-arm64 binfmt-arm64 test-deb clean build-tree sanitize-tree \
        sanitize-test tidy tidy-tree format format-check programs program-tests unit-tests

all: build

deps: WANTED = $(PACKAGES)
deps-demo: WANTED = $(DEMO_PACKAGES)
deps-deb: WANTED = $(DEB_PACKAGES)
deps-test-deb: WANTED = $(DEB_TEST_PACKAGES)
deps-arm64: WANTED = $(ARM64_PACKAGES)
deps-arm64: arch-arm64
arch-arm64:
	@dpkg --print-foreign-architectures | grep -qx arm64 || \
	  if [ "$$(id -u)" = 0 ]; then dpkg --add-architecture arm64 && apt-get update >/dev/null; \
	  else echo "Run:  sudo dpkg --add-architecture arm64 && sudo apt-get update"; exit 1; fi
# The unit tests start arm64 programs of their own: the kernel hands them to
# qemu through binfmt_misc, registered here when it is not yet.
binfmt-arm64: deps-arm64
	@[ -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ] || { \
	  { [ -e /proc/sys/fs/binfmt_misc/register ] || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc; } && \
	  { /lib/systemd/systemd-binfmt /usr/lib/binfmt.d/qemu-aarch64.conf || update-binfmts --enable qemu-aarch64; }; } \
	  || { echo "binfmt_misc: cannot register qemu-aarch64 (as root: make binfmt-arm64)"; exit 1; }
# A name without :ARCH wants this machine's architecture (or an arch-all package).
deps deps-demo deps-deb deps-test-deb deps-arm64:
	@missing=""; for p in $(WANTED); do a=$${p#*:}; [ "$$a" != "$$p" ] || a=$$(dpkg --print-architecture); \
	  dpkg-query -W -f='$${db:Status-Abbrev}$${Architecture}\n' $${p%%:*} 2>/dev/null | \
	    grep -Eq "^ii +($$a|all)$$" || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    (apt-get install -y $$missing || (apt-get update && apt-get install -y $$missing)) >/dev/null; \
	  else \
	    echo "Missing packages. Run:  sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

configure: deps
	@cmake -S . -B $(BUILD) -G $(GENERATOR) -DTRIVIA_WERROR=ON >/dev/null

# The build makes the fuzz targets too, with clang in $(BUILD)/fuzz.
build: deps
	@$(MAKE) --no-print-directory build-tree
build-tree:
	@cmake -S . -B $(BUILD) -G $(GENERATOR) -DTRIVIA_WERROR=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The demo builds only the door, the question tool and the demo directory; a
# build directory made here gets the tests too once `make test` has run.
demo: deps-demo
	@cmake -S . -B $(BUILD) -G $(GENERATOR) -DTRIVIA_WERROR=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target demo
	@rm -rf $(BUILD)/demo-run && cp -r $(BUILD)/demo $(BUILD)/demo-run && rm -f $(BUILD)/demo-run/*.lck
	@if [ ! -t 0 ] || [ ! -t 1 ]; then \
	  echo "make demo plays in this terminal: its input and output must be the terminal, not a"; \
	  echo "pipe or a file (as with | tee). To keep a record: script -q -c 'make demo' demo.log"; \
	  exit 1; fi
	@cd $(BUILD)/demo-run && ../trivia /L

sanitize-build: deps
	@$(MAKE) --no-print-directory sanitize-tree
sanitize-tree:
	@cmake -S . -B $(SANITIZE_BUILD) -G $(GENERATOR) -DCMAKE_CXX_COMPILER=$(SANITIZE_CXX) \
	  -DTRIVIA_WERROR=ON -DTRIVIA_SANITIZE=ON -DTRIVIA_BENCH=OFF >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target $(SANITIZE_TARGETS)

# Side by side, each job's output printed whole when it ends: in the build, the
# programs first (e2e_programs), then the end-to-end tests, the demo check and
# the fuzz smoke on them while the test programs build, and the unit tests once
# those are built; the sanitizer build and the unit tests in it; clang-tidy on
# the code; clang-format's check of the layout.
PROGRAM_TESTS = '^(e2e|fuzz|demo)[.]'
test: deps
	@cmake -S . -B $(BUILD) -G $(GENERATOR) -DTRIVIA_WERROR=ON >/dev/null
	@$(MAKE) --no-print-directory -j5 --output-sync=target program-tests unit-tests sanitize-test \
	  tidy-tree format-check
programs:
	@cmake --build $(BUILD) -j $(JOBS) --target e2e_programs
program-tests: programs
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -R $(PROGRAM_TESTS)
unit-tests: programs
	@cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -E $(PROGRAM_TESTS)
sanitize-test: sanitize-tree
	@$(SANITIZE_CTEST)

# clang-tidy on every file the build compiles; any finding fails.
tidy: configure
	@$(MAKE) --no-print-directory tidy-tree
tidy-tree:
	@run-clang-tidy -p $(BUILD) -quiet -j $(JOBS) $(TIDY_FILES) > $(BUILD)/tidy.log 2>&1 || \
	  { sed 's/\x1b\[[0-9;]*m//g' $(BUILD)/tidy.log | grep -v -e '^clang-tidy' -e 'warnings generated' \
	    -e '^Suppressed' -e 'Use -header-filter' -e 'NOLINT'; \
	    echo "clang-tidy: findings above (log: $(BUILD)/tidy.log)"; exit 1; }
	@echo "clang-tidy: clean"

# The tree laid out as .clang-format says; format-check lists the files that
# are not, and fails.
format:
	@clang-format -i $(FORMAT_FILES)
format-check:
	@clang-format --dry-run --Werror $(FORMAT_FILES)

sanitize: sanitize-build
	@$(SANITIZE_CTEST)

# The byte path's rows are measured against a build of BENCH_REFERENCE (default:
# the revision named in bench/reference), made in $(BUILD)-reference.
bench: build
	@./bench/reference_build.sh $(BUILD)-reference $(BENCH_REFERENCE)
	@./bench/run.sh $(BUILD) $(BUILD)-reference

fuzz: deps
	@./fuzz/run.sh $(BUILD)-fuzz $${FUZZ_SECONDS:-5}

# trivia-zanfest_VERSION_ARCH.deb here, built with debian/ from a copy of the
# tree's files (in a git clone the tracked and new ones, not the ignored) in
# $(BUILD)-deb-ARCH, then
# checked by lintian. deb-arm64 cross-compiles and runs the unit tests under qemu.
deb: DEB_ARCH := $(shell dpkg --print-architecture)
deb: DEB_FLAGS = -Pnocheck
deb: export DEB_BUILD_OPTIONS = nocheck
deb-arm64: DEB_ARCH = arm64
deb-arm64: DEB_FLAGS = -aarm64 -Pcross
deb: deps-deb
deb-arm64: binfmt-arm64
deb deb-arm64:
	@rm -rf $(BUILD)-deb-$(DEB_ARCH) && mkdir -p $(BUILD)-deb-$(DEB_ARCH)/src
	@if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then \
	  git ls-files -z --cached --others --exclude-standard | tar --null -T - --ignore-failed-read -cf - 2>/dev/null; \
	else tar --exclude='./$(BUILD)*' --exclude='./*.deb' -cf - .; fi | tar -xf - -C $(BUILD)-deb-$(DEB_ARCH)/src
	@cd $(BUILD)-deb-$(DEB_ARCH)/src && dpkg-buildpackage -b -uc -us -j$(JOBS) $(DEB_FLAGS) \
	  > ../build.log 2>&1 || { tail -n 40 ../build.log; echo "whole log: $(BUILD)-deb-$(DEB_ARCH)/build.log"; exit 1; }
	@cp $(BUILD)-deb-$(DEB_ARCH)/trivia-zanfest_*_$(DEB_ARCH).deb .
	@lintian --fail-on error $(BUILD)-deb-$(DEB_ARCH)/trivia-zanfest_*_$(DEB_ARCH).deb
	@ls trivia-zanfest_*_$(DEB_ARCH).deb

# The package from a fresh clone of this tree's last commit, installed into a
# throw-away root and played there; not part of `make test`.
test-deb: deps-test-deb
	@/usr/bin/python3 tests/deb/test_package.py

clean:
	rm -rf $(BUILD) $(BUILD)-fuzz $(SANITIZE_BUILD) $(BUILD)-deb-* trivia-zanfest_*.deb
