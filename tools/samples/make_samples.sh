#!/bin/sh
# Writes data/samples/*.kvn (water, benzene, alanine dipeptide) with the
# workbench's own molecule writer, through the generator test that also checks
# them. Usage: tools/samples/make_samples.sh BUILD_DIR
set -e
build=${1:?usage: make_samples.sh BUILD_DIR}
cmake --build "$build" --target test_files
QUELMAR_UPDATE_SAMPLES=1 "$build/bin/test_files" --gtest_filter='KvnSamplesTest.*'
