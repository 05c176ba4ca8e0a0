// terrasond: forward modelling and inversion of geophysical soundings.
//
// The run sequence lives in the driver library, the lowest layer; the services
// of the areas above it are handed in here, where everything is linked.
#include <memory>

#include "driver/terrasond_main.hpp"
#include "electrical/meshread.hpp"
#include "inversion/eminv.hpp"
#include "inversion/mbfgsinv.hpp"
#include "model/input.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "voxel/mvoxelinputoutput.hpp"
#include "voxel/mvoxelvariables.hpp"

namespace {

// The one model set of the process, from its default template.
void create_mod() {
  static std::unique_ptr<MMODEL::TMOD> record;
  record = std::make_unique<MMODEL::TMOD>();
  MMODEL::Mod = record.get();
}

void set_mod_file(const std::string& name) {
  MMODEL::Mod->ModelFile = name;
  if (MMODEL::Mod->ModelFile.size() < 256) MMODEL::Mod->ModelFile.resize(256, ' ');
}

bool reweighted() { return MMODEL::Mod->FocusPrior || MMODEL::Mod->FocusVertOrHoriz; }

std::string weight_statement() { return MMODEL::MTMODWEIGHTSTATEMENT(*MMODEL::Mod); }

}  // namespace

int main(int argc, char** argv) {
  TRUNSERVICES services;
  services.CREATEMOD = &create_mod;
  services.SETMODFILE = &set_mod_file;
  services.REWEIGHTED = &reweighted;
  services.WEIGHTSTATEMENT = &weight_statement;
  services.PRINTALLMODTYPES = &MTMODID::MTMODIDPRINTALLMODTYPES;
  services.VoxelMode = &MVOXELVARIABLES::VoxelMode;
  services.INPUT = &INPUT;
  services.MVOXELINPUT = &MVOXELINPUTOUTPUT::MVOXELINPUT;
  services.MESHREAD = &MESHREAD;
  services.EMINV = &EMINV;
  services.BFGSINV = &MBFGSINV::BFGSINV;
  return terrasond_main(argc, argv, services);
}
