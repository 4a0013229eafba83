#ifndef BNSL_SEARCH_TWOOBJECTIVE_H
#define BNSL_SEARCH_TWOOBJECTIVE_H

// The two-objective programs. A depth-first stage (search/DepthFirstSearch.h)
// minimises a first objective and records, for every node it reaches, its
// optimal leaves: the variables whose removal reached the node at its final
// cost. A third stage then searches layer by layer from the set holding only
// the class (search/LayeredSearch.h), following only those recorded
// transitions, and keeps the order that is best for the second objective.
//
//   program     first objective (depth-first)   second objective (third stage)
//   topscore    total cost                      none: prints the first stage's network
//   ncpfirst    NCP                             total cost
//   scorefirst  total cost                      NCP
//
// All three take depthsearch's command line.

#include <string>
#include <vector>

#include "search/DepthFirstProgram.h"

namespace twoobjective {

enum Program { TOPSCORE, NCPFIRST, SCOREFIRST };

// Nodes read by the third stage, one counter per layer.
extern std::vector<int> nodesExpanded_b;

// The depth-first stage of a program. The stages that feed a third stage drop
// a child only when it is strictly worse than the incumbent, so that every
// order tied with the optimum keeps its recorded leaves.
SearchPolicy stagePolicy(Program program);

// The objective the third stage of a program minimises (topscore has none and
// gets NCP, the stage it contains).
SearchPolicy::Objective secondObjective(Program program);

// The third stage, after the depth-first stage has run: a layered search from
// the class over the recorded optimal leaves, minimising `objective`, with its
// layer files in `workDirectory`. Prints its statistics and either the network
// ("Found solution", the reconstruction, the parent sets, the matrix; the net
// file is written) or "No solution found." alone. Returns whether it found a
// network.
bool revuv(SearchPolicy::Objective objective, const std::string &netFile, const std::string &workDirectory);

// The two-stage driver: the private work directory of the third stage, made
// first, so that a folder where none can be made ends the run before the
// depth-first stage rather than after it; the depth-first stage up to "Nodes
// expanded", the third stage, the time line. When the third stage finds no
// network although there are features to place, the run ends with a runtime
// error (no time line).
void dfs(const depthfirst::CommandLine &commandLine, const SearchPolicy &stage,
         SearchPolicy::Objective objective);

// The body of the programs' main (run it inside conventions::runMain).
int programMain(int argc, char **argv, Program program);

} // namespace twoobjective

#endif
