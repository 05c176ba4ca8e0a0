// Set-up of a 3D transient grid: the geometry matrices and the scaled curl,
// divergence and gradient of its tensor mesh.
//
// All operators come from Kronecker products of one-dimensional sparse matrices
// written z (x) (y (x) x), so that the x index runs fastest, as in the face, edge,
// cell and node numbering of MFWPROBLEMDESCRIPTOR (ordering 2); no loop runs over
// three-dimensional indices. Topological matrices carry +1 and -1 only:
//   C (NFaces x NEdges): the circulation of an edge field around each face in
//     the right-hand sense of the face normal;
//   D (NCells x NFaces): -1 on the lower, +1 on the upper face per direction;
//   G (NEdges x NNodes): -1 at the start node, +1 at the end node of an edge.
// C G = 0 and D C = 0 exactly. The scaled operators: Curl = FaceArea^-1 C
// EdgeLength, Div = CellVolume^-1 D FaceArea, Grad = EdgeLength^-1 G, with CurlT
// and GradT their exact transposes.
// Only a descriptor with Ordering 2 gets matrices; any other leaves them empty.
#pragma once

#include "sparse/msmat.hpp"
#include "tem3d/m3dtemvariables.hpp"
#include "tem3d/mfwproblemdescriptor.hpp"

namespace M3DTEMSETUP {

// Resets all eleven operators and fills CellVolume, FaceArea, EdgeLength and the
// three averages to cells.
void M3DTEMMAKEGEOMETRYMATRICES(const MFWPROBLEMDESCRIPTOR::TFWPROBLEMDESCRIPTOR& desc,
                                M3DTEMVARIABLES::T3DTEMOPERATORS& ops);

// The whole operator record: the geometry matrices, then Curl, CurlT, Div, Grad,
// GradT.
void M3DTEMINITIALIZEOPERATORS(const MFWPROBLEMDESCRIPTOR::TFWPROBLEMDESCRIPTOR& desc,
                               M3DTEMVARIABLES::T3DTEMOPERATORS& ops);

// The topological curl C, divergence D and gradient G (each output reset first).
void M3DTEMMAKECURLEDGEFIELDSMAT(const MFWPROBLEMDESCRIPTOR::TFWPROBLEMDESCRIPTOR& desc,
                                 MSMAT::TSPARSEMATCONTAINER& C);
void M3DTEMMAKEDIVFACEFIELDSMAT(const MFWPROBLEMDESCRIPTOR::TFWPROBLEMDESCRIPTOR& desc,
                                MSMAT::TSPARSEMATCONTAINER& D);
void M3DTEMMAKEGRADPHIMAT(const MFWPROBLEMDESCRIPTOR::TFWPROBLEMDESCRIPTOR& desc, MSMAT::TSPARSEMATCONTAINER& G);

}  // namespace M3DTEMSETUP
