#ifndef BNSL_SEARCH_NCP_H
#define BNSL_SEARCH_NCP_H

// The NCP objective shared by every search program: the step cost of one
// placement, the h file and the NCP bound built from it, and the globals they
// read.

#include <cfloat>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include <boost/dynamic_bitset.hpp>

#include "scoring/ScoreCache.h"

// Number of variables n of the score cache; the class is variable n - 1.
extern int variableCount;
// The local scores of the run; its network gives the numbers of values.
extern scoring::ScoreCache cache;
// Name of the h file.
extern std::string h_file;
// The h-file entries in file order (entry i belongs to variable i).
extern std::vector<int> mi_naive_bayes;

// What variable i adds to NCP when it takes the parent set pa: 0 unless the
// class is in pa, else (r_i - 1) times the product of the parents' numbers of
// values (i itself never a factor), in single precision.
float NCPi(const varset &pa, std::uint8_t i);

// The NCP bound of the variables in R: r_C x (entry - 1) summed over the
// features of R whose h-file entry is not -1 (missing entries count as -1;
// the class's own entry never counts).
float h(const varset &R);

// What variable i adds to h of a set that holds it: r_C x (entry - 1), or 0
// for the class and a variable whose entry is -1 or missing. h(R) adds the
// terms of R's members in ascending order, each sum taken in double precision
// and rounded to single.
double hTerm(int i);

// Reads the first line of the h file named by h_file into mi_naive_bayes
// (after a byte-order mark at the very start of the file, which is skipped).
// A file that cannot be opened or read, and an entry that is not wholly an
// integer in the int range (white space around it aside), are runtime errors
// naming the file (and quoting the entry).
void MI_select();
// The same from a stream holding the h file's text; h_file names it in the
// errors.
void MI_select(std::istream &in);

// The search programs keep variable indices in 8-bit counters: refuses a
// score file of no variable or of more than 255, quoting n. Also refuses a
// score cache (read into `cache`) with a variable that has no values.
void checkSearchVariableCount(int n);

// Refuses a score file in which some stored parent set of a feature gives a
// class-related parameter count (NCPi) beyond single precision: a runtime
// error naming the variable. Call after the cache is read, in the programs
// that count NCP.
void checkStepCostsFinite();

// The class comes first in every order of the class-first searches, and the
// class can only take its empty parent set there: without a stored empty set
// no complete network exists. A runtime error naming the class and the score
// file.
void checkClassHasEmptyParentSet(const std::string &scoreFile);

// The error of a path cost (a sum of step costs) that is no longer finite in
// single precision; `variable` is the one whose step made it so.
[[noreturn]] void throwCostNotFinite(int variable);

// Throws that error when `cost` is not finite; `variable` as above.
inline void checkCostFinite(float cost, int variable) {
    if (!(cost <= FLT_MAX)) {
        throwCostNotFinite(variable);
    }
}

#endif
