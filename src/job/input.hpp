// Model and data-set input: the model file (".mod" or ".mo2") and the data
// files it lists become the model set *MMODEL::Mod and the data-set container
// MDATA::Dat, with the inversion work arrays of MEMINV sized for them.
//
// Model file head, then the data-set list, then the models:
//   line 1             title (MDATA::ModelHeader)
//   line 2             NDataSets NSModel [FocusPrior FocusVert FocusHoriz [FocusType]]
//   NDataSets lines    model number, model-type code, data-file name
// Model numbers start at 1 and rise by 0 or 1 from one line to the next; a
// code 1001..1099 is the type 1..99 with thin sheets. A data-file name is
// taken relative to the model file's directory unless it is absolute; it is
// opened as typed, its extension compared in lower case.
//
// Every failure ends the run at level 1; messages about the model file end
// with " Model file: " and its name. Main thread, once per run.
#pragma once

#include <string_view>

namespace job_input {

// Reader of a data set's file, by data type.
enum class TREADER {
  None,
  READTDEMDATAFILE,
  READFEMDATAFILE,
  READDCPDATAFILE,
  READDCIPDATAFILE,
  READMTDDATAFILE,
  READSWDDATAFILE,
  READHEMDATAFILE,
  READMRSDATAFILE,
  READSIPDATAFILE
};
// Conversion of a set's data from its input to its inversion data transform.
enum class TCONVERTER {
  None,
  CONVERTTDEMDATA,
  CONVERTDCPDATA,
  CONVERTDCIPDATA,
  CONVERTDCIPDATA2D,
  CONVERTSWDDATA
};

struct TREADERCHOICE {
  TREADER reader = TREADER::None;  // None: the data type has no reader
  TCONVERTER converter = TCONVERTER::None;
};

// Reader and converter of a data set of data type DType whose model is a
// two-dimensional section type (Is2D) or not.
TREADERCHOICE choose_reader(int DType, bool Is2D);

// Mode passed to the converter for the input transform TransIn and inversion
// transform TransInv of a set; -1: no conversion call. CONVERTTDEMDATA is
// always called (0); the DC converters take 0 for the pair (0, 1) and 1 for
// (1, 0); CONVERTSWDDATA takes 0 when TransIn is 0.
int conversion_mode(TCONVERTER Converter, int TransIn, int TransInv);

const char* reader_name(TREADER r);
const char* converter_name(TCONVERTER c);

// Converts every set on a two-dimensional section (CONVERTDCIPDATA2D) whose
// input and inversion transforms differ, with the geometric factors of column
// 8. The factors come from the mesh file, so the run sequence calls this right
// after MESHREAD; the input leaves these sets as read.
void convert_section_sets();

}  // namespace job_input

// Reads the whole input of a run. In model-file mode (VoxelMode false): the
// model file named by Mod->ModelFile with the data files it lists, the
// ".ssr" system responses, the ".da2" stream of a ".mo2" file, the models
// with their constraints, elevation references (DepthRef or AltRef 1), the
// data-set range FirstSet..LastSet of every model, the bias file of model type
// 52 and the two-dimensional HEM set-up; logs the summary block. In voxel mode
// the data sets already exist (Dat.NDS, DType, DataFile, SetModel) and only
// their files are read, converted and checked, and the bias file read. Both
// end with "Input reading time "; RunTimes.InputOutput becomes that time (in
// voxel mode it is added, after the mesh reading).
void INPUT();
