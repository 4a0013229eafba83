#ifndef BNSL_DATASTRUCTURES_TARJANSALGORITHM_H
#define BNSL_DATASTRUCTURES_TARJANSALGORITHM_H

#include <deque>
#include <stack>
#include <vector>

#include <boost/dynamic_bitset.hpp>

namespace datastructures {

// Strongly connected components of the graph a list of parent sets describes
// (an edge from j to i when j is a parent of i), by Tarjan's algorithm.
class TarjansAlgorithm {
public:
    explicit TarjansAlgorithm(int n);

    // Adds the edges of `parents` (one set per vertex) to the graph and
    // returns its components in completion order. Edges of earlier calls stay.
    std::vector<std::vector<int> > getSCCs(std::vector<boost::dynamic_bitset<> > &parents);

    void strongconnect(int v);
    void initChildMatrix(std::vector<boost::dynamic_bitset<> > &parents);

private:
    int variableCount;
    std::vector<boost::dynamic_bitset<> > children;
    int nextIndex;
    std::stack<int, std::deque<int> > stack;
    boost::dynamic_bitset<> onStack;
    std::vector<int> index;
    std::vector<int> lowlink;
    std::vector<std::vector<int> > sccs;
};

} // namespace datastructures

#endif
