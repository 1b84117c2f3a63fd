# Entry points for people and CI. Everything below is plain CMake + CTest.
JOBS     ?= $(shell nproc)
BUILD    ?= build
CMAKE    ?= cmake
PACKAGES := cmake ninja-build make g++ pkg-config binutils libgtest-dev libgmock-dev \
            libbenchmark-dev libcairo2-dev libsndfile1-dev libwebp-dev

GENERATOR = $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)
# Line tables are enough for backtraces and cost far less to build than full debug info.
MAIN_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
# Sanitizers want light optimisation; assertions stay on.
SAN_FLAGS  := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1"

# What the sanitizer targets build and run; CI narrows them (see .ci/run).
TSAN_TARGETS ?= all
TSAN_TESTS   ?= .
ASAN_TARGETS ?= all
ASAN_TESTS   ?= .

.PHONY: all deps build test bench test-tsan test-asan demo clean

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
	cd build-bench && ctest -L bench --output-on-failure

# Sanitizer builds live in their own folders so they never mix with the main build.
test-tsan: deps
	$(CMAKE) -S . -B build-tsan $(GENERATOR) $(SAN_FLAGS) -DNORV_SANITIZE=thread
	$(CMAKE) --build build-tsan -j $(JOBS) --target $(TSAN_TARGETS)
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest -LE "bench|nosan" -R "$(TSAN_TESTS)" --output-on-failure -j $(JOBS)

test-asan: deps
	$(CMAKE) -S . -B build-asan $(GENERATOR) $(SAN_FLAGS) -DNORV_SANITIZE=address
	$(CMAKE) --build build-asan -j $(JOBS) --target $(ASAN_TARGETS)
	cd build-asan && ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
	  ctest -LE "bench|nosan" -R "$(ASAN_TESTS)" --output-on-failure -j $(JOBS)

demo: build
	tools/make-gallery.sh $(BUILD)

clean:
	rm -rf build build-tsan build-asan build-bench
