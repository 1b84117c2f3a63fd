# Entry points for people and CI. Everything below is plain CMake + CTest.
JOBS     ?= $(shell nproc)
BUILD    ?= build
CMAKE    ?= cmake
PACKAGES := cmake ninja-build make g++ pkg-config binutils libgtest-dev libgmock-dev \
            libbenchmark-dev libcairo2-dev libsndfile1-dev libwebp-dev \
            clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14 flac sox groff-base \
            libjack-jackd2-dev jackd2 libgtk-4-dev xvfb xauth xdotool imagemagick \
            tmux bash-completion valgrind puredata-core puredata-dev puredata-gui libpng-dev python3

GENERATOR = $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)
# Line tables are enough for backtraces and cost far less to build than full debug info.
MAIN_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
# Sanitizers want light optimisation; assertions stay on.
SAN_FLAGS  := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1"

# The kinds of test each sanitizer build runs (cmake/norv_tests.cmake says what each kind is);
# it builds only what those tests need. FUZZ_SECONDS is how long each fuzz target explores.
TSAN_KINDS   ?= threads
ASAN_KINDS   ?= unit|threads|model|fuzz
FUZZ_SECONDS ?= 20
kind_targets = $(foreach kind,$(subst |, ,$(1)),tests_$(kind))

.PHONY: all deps build test bench bench-plot test-tsan test-asan test-valgrind fuzz soak format-check naming-check demo live-screenshot install clean

all: build

deps:
	@tools/ensure-packages.sh $(PACKAGES)

$(BUILD)/CMakeCache.txt: | deps
	$(CMAKE) -S . -B $(BUILD) $(GENERATOR) $(MAIN_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest -LE bench --output-on-failure -j $(JOBS)

bench: deps
	$(CMAKE) -S . -B build-bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build build-bench -j $(JOBS)
	@# ctest keeps a passing test's output to itself: -V keeps the figures, which are printed
	@# without its prefix; a benchmark that fails still fails the target.
	cd build-bench && { ctest -L bench -V > bench-output.txt; status=$$?; \
	  sed -n 's/^[0-9][0-9]*: //p' bench-output.txt; exit $$status; }

# CPU and memory per instance against the number of boxes in one host, from `zelk bench`.
bench-plot: build
	@tools/ensure-packages.sh gnuplot-nox
	tools/plot-bench.sh $(BUILD) docs/bench-scaling.png

# Sanitizer builds live in their own folders so they never mix with the main build.
test-tsan: deps
	$(CMAKE) -S . -B build-tsan $(GENERATOR) $(SAN_FLAGS) -DNORV_SANITIZE=thread
	$(CMAKE) --build build-tsan -j $(JOBS) --target $(call kind_targets,$(TSAN_KINDS))
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest -L '^($(TSAN_KINDS))$$' --output-on-failure -j $(JOBS)

# AddressSanitizer and clang's UBSan (which, unlike GCC's, checks float-to-integer overflow), with
# the fuzz targets linked to libFuzzer and every library they reach instrumented for coverage.
ASAN_CONFIGURE = CC=clang-14 CXX=clang++-14 $(CMAKE) -S . -B build-asan $(GENERATOR) $(SAN_FLAGS) \
	-DNORV_SANITIZE=address -DNORV_FUZZ=ON -DNORV_FUZZ_SECONDS=$(FUZZ_SECONDS)
ASAN_ENV = ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"

test-asan: deps
	$(ASAN_CONFIGURE)
	$(CMAKE) --build build-asan -j $(JOBS) --target $(call kind_targets,$(ASAN_KINDS))
	cd build-asan && $(ASAN_ENV) ctest -L '^($(ASAN_KINDS))$$' --output-on-failure -j $(JOBS)

# The sanitizers cannot see inside the system's libraries (cairo, pixman), which are not
# instrumented: a few renders of dense traces by every object, at odd and even box widths and
# three scales, run under valgrind, where any invalid read or write fails the target. Leaks are left to the ASan
# build, which tells ours from the libraries' own caches.
VALGRIND_SIZES ?= 185x68 487x200 493x120 184x68
VALGRIND = valgrind -q --error-exitcode=99 --leak-check=no

test-valgrind: build
	@mkdir -p $(BUILD)/valgrind
	@for box in norv.scope~ norv.benchscope~ norv.multiscope~; do for scale in 1 1.5 2; do for size in $(VALGRIND_SIZES); do \
	  echo "$$box $$size $$scale"; done; done; done | \
	xargs -P $(JOBS) -L 1 sh -c 'echo "valgrind: $$0 at $$1, scale $$2"; \
	  $(VALGRIND) $(BUILD)/bin/zelk render -q -d 1.3 --signal sine --size $$1 --scale $$2 \
	    -o "$(BUILD)/valgrind/$$0-$$1-$$2.png" "$$0" || { echo "valgrind: $$0 at $$1, scale $$2 failed" >&2; exit 255; }'

# Longer exploration than CI's, for example `make fuzz FUZZ_SECONDS=600`; findings land in
# build-asan/fuzz/found/<target>/.
fuzz: deps
	$(ASAN_CONFIGURE)
	$(CMAKE) --build build-asan -j $(JOBS) --target tests_fuzz
	cd build-asan && $(ASAN_ENV) ctest -L '^fuzz$$' --output-on-failure -j $(JOBS)

# Scopes in real time for SOAK_MINUTES while their attributes change; prints resident memory at
# the start and the end. Not part of CI.
SOAK_MINUTES ?= 10
soak: build
	$(BUILD)/tests/soak/soak --minutes $(SOAK_MINUTES)

# Every tracked C++ file as .clang-format has it; reports, never rewrites.
format-check: deps
	git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format-14 --dry-run --Werror

# Every tracked .cpp file and the headers of ours it includes against the tree's naming rules
# (.clang-tidy); reports, never rewrites. It reads the build's compile commands.
naming-check: deps $(BUILD)/CMakeCache.txt
	JOBS=$(JOBS) tools/check-naming.sh $(BUILD)

# zelk, its runtime, the plug-ins, the man page and the bash completion, under PREFIX; the tree
# can be moved afterwards.
PREFIX ?= /usr/local
install: build
	$(CMAKE) --install $(BUILD) --prefix $(PREFIX)

# Builds only what the gallery runs: zelk, the plug-ins and the bench scope's reference page
# (the tests, fuzz targets and benchmarks are `make build`'s and `make test`'s).
demo: deps $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target zelk norv_scope_plugin norv_benchscope_plugin norv_benchscope_page
	tools/make-gallery.sh $(BUILD)

# The README's picture of the live window: a real-time run, so it differs a little every time and
# stays out of `make demo`, whose pictures are the same on every run.
live-screenshot: build
	tools/make-live-screenshot.sh $(BUILD)

clean:
	rm -rf build build-tsan build-asan build-bench
