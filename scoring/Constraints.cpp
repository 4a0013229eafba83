/*
 * Reads a constraints file line by line into per-child lists of required and forbidden parent
 * sets. Each line names a child, then parent names; a ")" closes the group read so far, pushing
 * its required and forbidden sets side by side, and a leading "!" marks a name forbidden. The
 * path-taking overload only opens the file and hands the stream to the stream overload, which does
 * the parsing and error checks.
 */
#include "scoring/Constraints.h"

#include <fstream>
#include <istream>
#include <memory>
#include <stdexcept>

#include <boost/algorithm/string/trim.hpp>
#include <boost/tokenizer.hpp>

#include "fileio/ByteOrderMark.h"
#include "fileio/PrintableText.h"

namespace scoring {

// A non-positive count gives no children; each child starts with two empty parallel lists,
// required at index 0 and forbidden at index 1.
Constraints::Constraints(int n)
    : variableCount(n),
      groups(static_cast<std::size_t>(n > 0 ? n : 0), std::vector<std::vector<varset> >(2)) {}

namespace {

// `token` is quoted in the error as written, so a forbidden name keeps its "!".
int lookUp(const datastructures::BayesianNetwork &network, const std::string &name,
           const std::string &token) {
    const int index = network.findVariableIndex(name);
    if (index < 0) {
        throw std::runtime_error(
            "Error parsing constraint file.  Expecting a variable name, but found: '" +
            fileio::printableText(token) + "'.");
    }
    return index;
}

} // namespace

Constraints *parseConstraints(std::string fileName, datastructures::BayesianNetwork &network) {
    std::ifstream in(fileName.c_str());
    if (!in) {
        // Running unconstrained because of a mistyped name would silently
        // give a different result than the user asked for.
        throw std::runtime_error("Cannot open the constraints file '" + fileName + "'.");
    }
    return parseConstraints(in, fileName, network);
}

Constraints *parseConstraints(std::istream &in, const std::string &fileName,
                              datastructures::BayesianNetwork &network) {
    const int n = network.size();
    // Held in a unique_ptr so that a lookup error thrown mid-file frees the partial result.
    std::unique_ptr<Constraints> constraints(new Constraints(n));

    const boost::char_separator<char> separators(", ");
    std::string line;
    for (bool first = true; std::getline(in, line); first = false) {
        if (first) {
            // Only the first line can start with the byte-order mark.
            line.erase(0, fileio::byteOrderMarkLength(line));
        }
        const std::string::size_type comment = line.find('#');
        if (comment != std::string::npos) {
            line.erase(comment);
        }
        boost::algorithm::trim(line);
        if (line.empty()) {
            continue;
        }

        boost::tokenizer<boost::char_separator<char> > tokens(line, separators);
        boost::tokenizer<boost::char_separator<char> >::iterator token = tokens.begin();
        if (token == tokens.end()) {
            // Only commas and blanks: nothing to read.
            continue;
        }
        const int child = lookUp(network, *token, *token);

        // Declared per line, so names after a line's last ")" form no group and are dropped.
        varset required(static_cast<std::size_t>(n));
        varset forbidden(static_cast<std::size_t>(n));
        std::vector<std::vector<varset> > &childGroups = constraints->groups[child];
        for (++token; token != tokens.end(); ++token) {
            const std::string &text = *token;
            if (text == ")") {
                childGroups[0].push_back(required);
                childGroups[1].push_back(forbidden);
                required.reset();
                forbidden.reset();
            } else if (text[0] == '!') {
                forbidden.set(static_cast<std::size_t>(lookUp(network, text.substr(1), text)));
            } else if (text == "(") {
                // Groups need no opening token.
            } else {
                // Separators are only comma and space, so a parenthesis joined to a name, as in
                // "(b", is looked up as a name.
                required.set(static_cast<std::size_t>(lookUp(network, text, text)));
            }
        }
    }
    // A read error (not the end of the file) would otherwise drop the
    // constraints of the lines not read.
    if (in.bad()) {
        throw std::runtime_error("Cannot read the constraints file '" + fileName + "'.");
    }
    return constraints.release();
}

} // namespace scoring
