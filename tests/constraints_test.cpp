// The constraints file and the constraint test of the scoring functions.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "datastructures/BayesianNetwork.h"
#include "scoring/Constraints.h"
#include "scoring/ScoringFunction.h"
#include "support/TestSupport.h"

using scoring::Constraints;
using scoring::parseConstraints;

namespace {

// A network of the variables A, B, C, D, E (indices 0 .. 4).
class ConstraintsFile : public ::testing::Test {
protected:
    ConstraintsFile() {
        for (const char *name : {"A", "B", "C", "D", "E"}) {
            network.addVariable(name);
        }
    }

    std::unique_ptr<Constraints> parse(const std::string &content) {
        return std::unique_ptr<Constraints>(parseConstraints(dir.write("c.txt", content), network));
    }

    // The groups of `child`, each written as required names "/" forbidden
    // names, e.g. "A/B" or "AB/" or "/".
    std::vector<std::string> groupsOf(const Constraints &constraints, int child) {
        std::vector<std::string> groups;
        const std::vector<std::vector<varset> > &lists = constraints.groups[child];
        EXPECT_EQ(lists.size(), 2u);
        EXPECT_EQ(lists[0].size(), lists[1].size());
        for (std::size_t i = 0; i < lists[0].size(); i++) {
            groups.push_back(names(lists[0][i]) + "/" + names(lists[1][i]));
        }
        return groups;
    }

    std::string names(const varset &set) {
        EXPECT_EQ(set.size(), 5u);
        std::string text;
        for (std::size_t v = set.find_first(); v != varset::npos; v = set.find_next(v)) {
            text += network.get(static_cast<int>(v))->name;
        }
        return text;
    }

    datastructures::BayesianNetwork network;
    testsupport::TempDir dir;
};

} // namespace

TEST_F(ConstraintsFile, LinesGiveTheGroupsOfTheirChild) {
    struct Case {
        std::string content;
        std::vector<std::string> groupsOfC;
    };
    const std::vector<Case> cases = {
        {"C ( A, !B ) ( D )\n", {"A/B", "D/"}},
        {"C A B )\n", {"AB/"}},
        {"C ( A ) E # E is left open\n", {"A/"}},
        {"C ( A !B )\n", {"A/B"}},
        {"C ( )\n", {"/"}},
        {"C ( A\n", {}},
        {"C ( A )\nC ( B ) ( !D )\n", {"A/", "B/", "/D"}},
        {"C,(,A,)\n", {"A/"}},
        {"C ( A )\r\n", {"A/"}},
        {"C ( A )", {"A/"}},
        // A byte-order mark at the very start of the file is skipped.
        {"\xEF\xBB\xBF" "C ( A )\n", {"A/"}},
        {"\xEF\xBB\xBF# a comment\nC ( A )\n", {"A/"}},
        {"", {}},
        {"# only a comment\n\n   \t\n  # indented comment\n", {}},
        // A line of separators only names no child: it is skipped.
        {",,,\nC ( A )\n , \n", {"A/"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("file: " + c.content);
        std::unique_ptr<Constraints> constraints = parse(c.content);
        ASSERT_EQ(constraints->variableCount, 5);
        ASSERT_EQ(constraints->groups.size(), 5u);
        EXPECT_EQ(groupsOf(*constraints, 2), c.groupsOfC);
        for (int other : {0, 1, 3, 4}) {
            EXPECT_TRUE(groupsOf(*constraints, other).empty()) << "variable " << other;
        }
    }
}

TEST_F(ConstraintsFile, UnknownNamesAreErrorsQuotingTheToken) {
    struct Case {
        std::string content;
        std::string token;
    };
    const std::vector<Case> cases = {
        {"C (A)\n", "(A)"},
        {"C ( !Z )\n", "!Z"},
        {"C ( A Z )\n", "Z"},
        {"C ( a )\n", "a"},
        // An unknown child.
        {"Z ( A )\n", "Z"},
        // A tab does not separate: it belongs to its token, which is quoted
        // with the tab shown as an escape.
        {"C\t( A )\n", "C\\t("},
        // A byte-order mark elsewhere is text.
        {"C ( A )\n\xEF\xBB\xBF" "C ( B )\n", "\\xEF\\xBB\\xBF" "C"},
        {"C ( \xEF\xBB\xBF" "A )\n", "\\xEF\\xBB\\xBF" "A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("file: " + c.content);
        try {
            parse(c.content);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &error) {
            EXPECT_EQ(std::string(error.what()),
                      "Error parsing constraint file.  Expecting a variable name, but found: '" +
                          c.token + "'.");
        }
    }
}

// A missing file, and one that opens but cannot be read (a directory, which
// must not pass for a file without constraints), are errors naming the file.
TEST_F(ConstraintsFile, UnreadableFileIsAnErrorNamingIt) {
    struct Case {
        std::string path;
        std::string message;
    };
    const std::string missing = dir.file("no-such-constraints.txt");
    const Case cases[] = {
        {missing, "Cannot open the constraints file '" + missing + "'."},
        {dir.path(), "Cannot read the constraints file '" + dir.path() + "'."},
    };
    for (const Case &c : cases) {
        try {
            parseConstraints(c.path, network);
            ADD_FAILURE() << "no error: " << c.path;
        } catch (const std::runtime_error &error) {
            EXPECT_NE(std::string(error.what()).find("'" + c.path + "'"), std::string::npos)
                << error.what();
            EXPECT_EQ(c.message, std::string(error.what()));
        }
    }
}

TEST_F(ConstraintsFile, ParentSetIsAdmittedWhenSomeGroupAdmitsIt) {
    struct Case {
        std::string content;
        std::string parents; // names of the parent set of C
        bool admitted;
    };
    const std::vector<Case> cases = {
        {"C ( A !B )", "A", true},
        {"C ( A !B )", "AD", true},
        {"C ( A !B )", "AB", false},
        {"C ( A !B )", "D", false},
        {"C ( A !B )", "", false},
        {"C ( A ) ( B )", "A", true},
        {"C ( A ) ( B )", "B", true},
        {"C ( A ) ( B )", "D", false},
        {"C ( !A ) ( A B )", "AB", true},
        {"C ( !A ) ( A B )", "A", false},
        {"C ( )", "", true},
        {"D ( A )", "E", true}, // C has no group
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content + " with parents {" + c.parents + "}");
        std::unique_ptr<Constraints> constraints = parse(c.content);
        varset parents(5);
        for (char name : c.parents) {
            parents.set(static_cast<std::size_t>(network.findVariableIndex(std::string(1, name))));
        }
        EXPECT_EQ(scoring::admitsParents(constraints.get(), 2, parents), c.admitted);
    }
    EXPECT_TRUE(scoring::admitsParents(nullptr, 2, varset(5)));
}
