# Set-up and everyday commands. `make run` and `make test` install what is
# missing first, so both work on a fresh machine.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build deps run test asan bench fuzz fuzz-build clean install uninstall format format-check

all: build

deps:
	@./scripts/install-deps.sh

# CMAKE_ARGS reaches the first configuration, e.g. CMAKE_ARGS=-DZORVA_WERROR=ON
# (what CI builds with).
$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: deps build
	@$(BUILD)/zorva-view

test: deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite under AddressSanitizer and UBSan. The collector is off
# (GC_DONT_GC): the interpreter's memory then comes from malloc, so every
# series buffer has redzones; the stress-mode runs are left out, having
# nothing to collect. Any sanitizer report fails its test.
ASAN_ENV = GC_DONT_GC=1 \
	ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:detect_stack_use_after_return=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
asan: deps
	cmake -S . -B build-asan -G Ninja -DZORVA_ASAN=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-asan -j $(JOBS)
	cd build-asan && $(ASAN_ENV) ctest --output-on-failure -j $(JOBS) -E '^lang-gc\.'

# Fuzz targets (fuzz/): a clang configuration of their own with libFuzzer,
# AddressSanitizer and UBSan; each target runs FUZZ_SECONDS, then the corpora
# are replayed with the collector off (fuzz/run.sh).
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= load roundtrip parse eval draw replies mailparse
# fuzz-build only compiles them (what CI does, so that they cannot rot).
fuzz-build: deps
	@./scripts/install-fuzz-deps.sh
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DCMAKE_PROJECT_INCLUDE=$(CURDIR)/fuzz/targets.cmake $(CMAKE_ARGS)
	cmake --build build-fuzz -j $(JOBS) $(addprefix --target fuzz_,$(FUZZ_TARGETS))

fuzz: fuzz-build
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_TARGETS="$(FUZZ_TARGETS)" ./fuzz/run.sh

# Formats the C++ sources in the house style (.clang-format). FILES narrows
# it, e.g. `make format FILES="src/eval/call.cpp"`.
FILES ?= $(shell find src tests fuzz -name '*.cpp' -o -name '*.h')
format:
	clang-format -i $(FILES)

# Fails on any file that differs from the house style (what CI runs).
format-check:
	@./scripts/apt-ensure.sh clang-format
	clang-format --dry-run -Werror $(FILES)

clean:
	rm -rf $(BUILD) build-asan

bench: deps build
	@./scripts/install-bench-deps.sh
	/usr/bin/python3 bench/run.py $(BUILD)/zorva-view
	/usr/bin/python3 bench/desktop.py $(BUILD)/zorva-view

# `make install` puts the interpreter, its zorva link, its display module and the manual page
# under PREFIX (DESTDIR, when given, is prepended for staged installs);
# `make uninstall` removes exactly those.
PREFIX ?= /usr/local
BINDIR = $(DESTDIR)$(PREFIX)/bin
MANDIR = $(DESTDIR)$(PREFIX)/share/man/man1
LIBDIR = $(DESTDIR)$(PREFIX)/lib/zorva

install: build
	install -d $(BINDIR) $(MANDIR) $(LIBDIR)
	install -m 755 $(BUILD)/zorva-view $(BINDIR)/zorva-view
	install -m 644 $(BUILD)/zorva-fltk.so $(LIBDIR)/zorva-fltk.so
	ln -sf zorva-view $(BINDIR)/zorva
	install -m 644 doc/zorva.1 $(MANDIR)/zorva.1
	ln -sf zorva.1 $(MANDIR)/zorva-view.1

uninstall:
	rm -f $(BINDIR)/zorva-view $(BINDIR)/zorva $(MANDIR)/zorva.1 $(MANDIR)/zorva-view.1 $(LIBDIR)/zorva-fltk.so
	-rmdir $(LIBDIR)
