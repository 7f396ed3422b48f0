# The two commands of the README: `make run` and `make test`.
BUILD ?= build

.PHONY: setup build run test format-check bench install

setup:
	bash scripts/setup

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)

run: build
	./$(BUILD)/vantrel

# Every test level, in order (see scripts/test).
test: setup
	BUILD=$(BUILD) bash scripts/test

bench: build
	bash scripts/bench $(BUILD)

format-check: setup
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) --target format-check

install: build
	cmake --install $(BUILD)
