#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the example jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

exe="$PWD/build/release/terrasond"
root="$PWD"

work=$(mktemp -d)
cp -r "$root"/examples/defaults/. "$work"/
echo "=== running the defaults example in $work"
(cd "$work" && "$exe" help && ls -l "$work")

tem=$(mktemp -d)
cp -r "$root"/examples/tem-halfspace/. "$tem"/
echo "=== running the forward response of a central loop over a half-space in $tem (gate, closed form, computed)"
(cd "$tem" && "$exe" job.mod &&
  paste <(grep -vF '!' sounding.tem | awk 'NF == 5 { print $1, $2 }') <(grep -vF '!' job00001.fwr | awk 'NF == 5 { print $2 }'))

lci=$(mktemp -d)
cp -r "$root"/examples/tem-lci/. "$lci"/
echo "=== running the laterally constrained inversion in $lci"
(cd "$lci" && "$exe" job.mod && cat job.ite && grep -m1 -A2 "Analysis: apriori" job.emo)

mrs=$(mktemp -d)
cp -r "$root"/examples/mrs-sounding/. "$mrs"/
echo "=== running the magnetic resonance sounding inversion in $mrs"
(cd "$mrs" && "$exe" job.mod && cat job.ite)

ves=$(mktemp -d)
cp -r "$root"/examples/dc-ves/. "$ves"/
echo "=== running the vertical electrical sounding inversion in $ves"
(cd "$ves" && "$exe" job.mod && cat job.ite && grep -m1 -A2 "Analysis: apriori" job.emo)

dcip=$(mktemp -d)
cp -r "$root"/examples/dcip-1d/. "$dcip"/
echo "=== running the DC/IP sounding inversion in $dcip"
(cd "$dcip" && "$exe" job.mod && cat job.ite && grep -m1 -A2 "Analysis: apriori" job.emo)

sec=$(mktemp -d)
cp -r "$root"/examples/dcip-2d/. "$sec"/
echo "=== running the forward responses of the DC/IP section in $sec"
(cd "$sec" && "$exe" homogeneous.mod Terrasond.con section.msh && "$exe" truemodel.mod Terrasond.con section.msh &&
  sed -n 9,14p homogeneous00005.fwr && sed -n 9,14p truemodel00005.fwr)
echo "=== running the inversion of the DC/IP section in $sec (M0 of layers 1 to 3 per model)"
(cd "$sec" && "$exe" job.mod Terrasond.con section.msh && cat job.ite &&
  awk '/Parameters \(0..NIte\)/ { getline; getline; last = ""; while ($0 !~ /Analysis/) { last = $0; getline }
       split(last, v); print "model", ++n, v[5], v[6], v[7] }' job.emo)

swd=$(mktemp -d)
cp -r "$root"/examples/swd-dispersion/. "$swd"/
echo "=== running the surface-wave dispersion inversion in $swd"
(cd "$swd" && "$exe" job.mod && cat job.ite)

for name in mt-sounding fem-sounding hem-sounding sip-sounding; do
  one=$(mktemp -d)
  cp -r "$root"/examples/$name/. "$one"/
  echo "=== running the inversion of one sounding, $name, in $one"
  (cd "$one" && "$exe" job.mod && cat job.ite && grep -m1 -A2 "Analysis: apriori" job.emo)
done

fai=$(mktemp -d)
cp -r "$root"/examples/tem-square-approx/. "$fai"/
echo "=== running the square-loop inversion with fast approximate stages in $fai"
(cd "$fai" && "$exe" job.mod && cat job.ite)

sheet=$(mktemp -d)
cp -r "$root"/examples/sheet-tem/. "$sheet"/
echo "=== running the inversion of five soundings over a dipping thin plate in $sheet"
(cd "$sheet" && "$exe" job.mod && cat job.ite && grep -m1 -A2 "Analysis: apriori" job.emo)

vox=$(mktemp -d)
cp -r "$root"/examples/voxel-tem/. "$vox"/
echo "=== running the voxel inversion of five soundings on a regular model mesh in $vox"
(cd "$vox" && "$exe" job.vox && sed -n '/Ite_#/,/^Output/p' job.voo && ls job_*.vtk)

vlci=$(mktemp -d)
cp -r "$root"/examples/voxel-lci/. "$vlci"/
echo "=== running the voxel inversion of five soundings on meshes read from one model file in $vlci"
(cd "$vlci" && "$exe" job.vox && sed -n '/Ite_#/,/^Output/p' job.voo && ls job_*.vtk)

v3d=$(mktemp -d)
cp -r "$root"/examples/voxel-tem3d/. "$v3d"/
echo "=== running the 3D forward response of a square loop over a half-space in $v3d"
(cd "$v3d" && "$exe" job.vox && "$exe" halfspace.mod && grep -E "Settings up|Grid no." job.log &&
  paste <(grep -E "^ [0-9.E+-]+ +[0-9.E+-]+ +3.00E-02" job00001.fwr) \
        <(grep -E "^ [0-9.E+-]+ +[0-9.E+-]+ +3.00E-02" halfspace00001.fwr))

blk=$(mktemp -d)
cp -r "$root"/examples/tem3d-block/. "$blk"/
echo "=== running the 3D forward responses of a conductive block and its half-space twin in $blk"
(cd "$blk" && "$exe" job.vox && "$exe" twin.vox &&
  paste <(grep -E "^ [0-9.E+-]+ +[0-9.E+-]+ +3.00E-02" job00001.fwr) \
        <(grep -E "^ [0-9.E+-]+ +[0-9.E+-]+ +3.00E-02" twin00001.fwr))
