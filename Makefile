# SPDX-License-Identifier: MIT
# The commands of the README. `make sky` sets everything up and shows the sky
# now at Greenwich; `make test` builds and runs every test.
PYTHON ?= python3
BUILD ?= build
VENV ?= .venv

# An externally managed interpreter (Debian's own python3, marked by the file
# EXTERNALLY-MANAGED beside its standard library) refuses pip installs: the
# Python packages then go into a virtual environment in the clone, made by
# scripts/install-deps.sh, whose interpreter and tools (cmake, ninja, pytest)
# every target below uses.
EXTERNALLY_MANAGED := $(shell $(PYTHON) -c 'import os, sys, sysconfig; print(int(sys.prefix == sys.base_prefix and os.path.isfile(os.path.join(sysconfig.get_path("stdlib"), "EXTERNALLY-MANAGED"))))' 2>/dev/null)
ifeq ($(EXTERNALLY_MANAGED),1)
PY := $(abspath $(VENV))/bin/python3
export PATH := $(abspath $(VENV))/bin:$(PATH)
else
PY := $(shell command -v $(PYTHON))
endif

.PHONY: deps build test sky python clean

deps:
	PYTHON=$(PYTHON) VENV=$(VENV) bash scripts/install-deps.sh

build:
	cmake -S . -B $(BUILD) -G Ninja -DTALVEX_WERROR=ON -DPython_EXECUTABLE=$(PY)
	cmake --build $(BUILD)

test: deps build
	ctest --test-dir $(BUILD) --output-on-failure

# Installs the module and the tools with pip (unless the same sources are
# installed already), builds the DE440 ephemeris file at its default place
# unless a DE440 is there already, and runs the main job.
sky: deps
	bash scripts/install-package.sh $(PY) $(BUILD)/installed-package.stamp
	$(PY) -m talvex ephemeris info 2>/dev/null | grep -q '^ephemeris: DE440$$' \
	  || $(PY) -m talvex ephemeris build --source de440
	$(PY) -m talvex sky

# The interpreter the targets use (for scripts that build on after make test).
python:
	@echo $(PY)

clean:
	rm -rf $(BUILD) build-asan
