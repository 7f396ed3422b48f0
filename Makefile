# The two commands of the README: `make run` and `make test`.
BUILD ?= build
BUILD_ASAN ?= build-asan
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: setup build run test test-unit test-asan fuzz format-check bench

setup:
	bash scripts/setup

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)

run: build
	@echo "Vantrel's core is built in $(BUILD)/. The window comes with the desktop host."

# Every test: unit and integration (warnings as errors), the same under ASan +
# UBSan, then a bounded fuzzing run.
test: setup
	bash scripts/test

bench: build
	bash scripts/bench $(BUILD)

format-check: setup
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) --target format-check
