# Entry points for people and CI. Everything below is plain CMake + CTest.
JOBS     ?= $(shell nproc)
BUILD    ?= build
CMAKE    ?= cmake
PACKAGES := cmake make g++ pkg-config binutils libgtest-dev libgmock-dev libbenchmark-dev \
            libcairo2-dev libsndfile1-dev libwebp-dev

.PHONY: all deps build test bench test-tsan test-asan demo clean

all: build

deps:
	@tools/ensure-packages.sh $(PACKAGES)

$(BUILD)/CMakeCache.txt: | deps
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest -LE bench --output-on-failure -j $(JOBS)

bench: deps
	$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build build-bench -j $(JOBS)
	cd build-bench && ctest -L bench --output-on-failure

# Sanitizer builds live in their own folders so they never mix with the main build.
test-tsan: deps
	$(CMAKE) -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORV_SANITIZE=thread
	$(CMAKE) --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest -LE "bench|nosan" --output-on-failure -j $(JOBS)

test-asan: deps
	$(CMAKE) -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORV_SANITIZE=address
	$(CMAKE) --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" ctest -LE "bench|nosan" --output-on-failure -j $(JOBS)

demo: build
	tools/make-gallery.sh $(BUILD)

clean:
	rm -rf build build-tsan build-asan build-bench
