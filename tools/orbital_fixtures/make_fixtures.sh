#!/bin/sh
# Re-creates the orbital fixtures of tests/tvqmart/fixtures with psi4 (Debian
# psi4): the molecules, basis sets, orbitals and cube files of fixtures.in,
# and the Mayer bond indices psi4 prints, one file per molecule.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../../tests/tvqmart/fixtures}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
psi4 "$here/fixtures.in" output.txt
# The Mayer tables in the order the molecules were computed.
awk '/Mayer Bond Indices:/ {n++; grab=1; rows=0; next}
     grab && /^ *[0-9]+( +-?[0-9]+\.[0-9]+)+ *$/ {print > ("mayer" n ".txt"); rows++; next}
     grab && rows > 0 {grab=0}' output.txt
mv mayer1.txt water.mayer
mv mayer2.txt hydroxyl.mayer
mkdir -p "$out"
cp water.orb water.mayer water.esp water.Dt.cube water.Psi_a_5_5-A.cube "$out"/
cp hydroxyl.orb hydroxyl.mayer hydroxyl.Ds.cube hydroxyl.Dt.cube hydroxyl.Psi_b_4_4-A.cube "$out"/
