# SPDX-License-Identifier: MIT
# The commands of the README. `make sky` sets everything up and shows the sky
# now at Greenwich; `make test` builds and runs every test.
PYTHON ?= python3
BUILD ?= build

.PHONY: deps build test sky install clean

deps:
	bash scripts/install-deps.sh

build:
	cmake -S . -B $(BUILD) -G Ninja -DPython_EXECUTABLE=$$(command -v $(PYTHON))
	cmake --build $(BUILD)

test: deps build
	ctest --test-dir $(BUILD) --output-on-failure

# Installs the module and the tools with pip, builds the DE440 ephemeris file at
# its default place unless a DE440 is there already, and runs the main job.
sky: deps
	$(PYTHON) -m pip install -q --disable-pip-version-check .
	$(PYTHON) -m talvex ephemeris info 2>/dev/null | grep -q '^ephemeris: DE440$$' \
	  || $(PYTHON) -m talvex ephemeris build --source de440
	$(PYTHON) -m talvex sky

clean:
	rm -rf $(BUILD) build-asan
