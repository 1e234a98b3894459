# Set-up and everyday commands. `make run` and `make test` install what is
# missing first, so both work on a fresh machine.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build deps run test asan bench fuzz clean install uninstall

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: deps build
	@$(BUILD)/zorva-view

test: deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

asan: deps
	cmake -S . -B build-asan -G Ninja -DZORVA_ASAN=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-asan -j $(JOBS)
	cd build-asan && GC_DONT_GC=1 ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS) -E '^lang-gc\.'

clean:
	rm -rf $(BUILD) build-asan

bench: deps build
	@./scripts/install-bench-deps.sh
	python3 bench/run.py $(BUILD)/zorva-view

PREFIX ?= /usr/local
install: build
	install -d $(DESTDIR)$(PREFIX)/bin $(DESTDIR)$(PREFIX)/share/man/man1
	install -m 755 $(BUILD)/zorva-view $(DESTDIR)$(PREFIX)/bin/zorva-view
	ln -sf zorva-view $(DESTDIR)$(PREFIX)/bin/zorva
	install -m 644 doc/zorva.1 $(DESTDIR)$(PREFIX)/share/man/man1/zorva.1

uninstall:
	rm -f $(DESTDIR)$(PREFIX)/bin/zorva-view $(DESTDIR)$(PREFIX)/bin/zorva $(DESTDIR)$(PREFIX)/share/man/man1/zorva.1
