# The door's two commands: `make demo` (play at once, local logon) and `make test`.
BUILD     ?= build
GENERATOR ?= Ninja
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer:
# the gtest programs and the sysop tools they run, in a build directory of their own.
SANITIZE_BUILD   ?= $(BUILD)-asan
SANITIZE_TARGETS  = test_platform test_console test_comms test_setup test_door test_game \
                    trivia-questions trivia-roster
SANITIZE_CTEST    = cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS) -E '^(e2e|demo|fuzz)[.]'

# Debian packages the demo needs (the door and the question tool), and those the
# standalone logon, the tests, benchmarks and manual-page checks need besides.
DEMO_PACKAGES = cmake ninja-build g++
PACKAGES = $(DEMO_PACKAGES) libsodium-dev libgtest-dev libgmock-dev libbenchmark-dev \
           tmux python3-pyte socat clang libclang-rt-14-dev groff-base

.PHONY: all deps deps-demo configure build sanitize-build demo test sanitize bench fuzz clean

all: build

deps: WANTED = $(PACKAGES)
deps-demo: WANTED = $(DEMO_PACKAGES)
deps deps-demo:
	@missing=""; for p in $(WANTED); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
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

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The demo builds only the door, the question tool and the demo directory; a
# build directory made here gets the tests too once `make test` has run.
demo: deps-demo
	@cmake -S . -B $(BUILD) -G $(GENERATOR) -DTRIVIA_WERROR=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target demo
	@rm -rf $(BUILD)/demo-run && cp -r $(BUILD)/demo $(BUILD)/demo-run && rm -f $(BUILD)/demo-run/*.lck
	@cd $(BUILD)/demo-run && ../trivia /L

sanitize-build: deps
	@cmake -S . -B $(SANITIZE_BUILD) -G $(GENERATOR) -DTRIVIA_WERROR=ON -DTRIVIA_SANITIZE=ON \
	  -DTRIVIA_BENCH=OFF >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target $(SANITIZE_TARGETS)

# Every test, then the unit tests under the sanitizers (the end-to-end tests,
# the demo check and the fuzz smoke run only in the first).
test: build sanitize-build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(SANITIZE_CTEST)

sanitize: sanitize-build
	@$(SANITIZE_CTEST)

bench: build
	@./bench/run.sh $(BUILD)

fuzz: deps
	@./fuzz/run.sh $(BUILD)-fuzz $${FUZZ_SECONDS:-5}

clean:
	rm -rf $(BUILD) $(BUILD)-fuzz $(SANITIZE_BUILD)
