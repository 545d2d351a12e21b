# make run: install what is missing, build, start kovra-monitor.
# make test: install what is missing, build (plain and sanitized), start the test services, run every test.
.PHONY: run test deps build clean

run: deps
	scripts/run

test: deps
	scripts/test

deps:
	scripts/install-deps

build: deps
	scripts/build build

clean:
	rm -rf build build-asan build-fuzz
