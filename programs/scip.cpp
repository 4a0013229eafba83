// A small 0/1 and mixed-integer program solver for LP text files (a subset of
// the CPLEX LP format: Maximize or Minimize, Subject to, Binary, End), built
// on GLPK's branch-and-cut solver. It is what the optimal dynamic pattern
// database starts as "scip -f FILE": on success it prints a line holding
// "objective value:" and the optimal objective value; when the problem is
// infeasible or unbounded, or the file cannot be read, no such line is
// printed and the exit status is not 0.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <boost/program_options.hpp>
#include <glpk.h>

#include "search/program/Conventions.h"
#include "solver/LpFile.h"

namespace po = boost::program_options;

namespace {

using lp::Program;
using lp::Row;
using lp::Term;

enum class Outcome { Optimal, Infeasible, Unbounded, Failed };

Outcome solve(const Program &program, double &objective) {
    glp_prob *lp = glp_create_prob();
    glp_set_obj_dir(lp, program.maximize ? GLP_MAX : GLP_MIN);
    glp_set_obj_coef(lp, 0, program.objectiveConstant);
    int columns = static_cast<int>(program.columns.size());
    if (columns > 0) {
        glp_add_cols(lp, columns);
    }
    for (int j = 1; j <= columns; j++) {
        if (program.binaries.count(program.columns[j - 1]) != 0) {
            glp_set_col_kind(lp, j, GLP_BV);
        } else {
            glp_set_col_bnds(lp, j, GLP_LO, 0.0, 0.0);
        }
    }
    std::vector<double> objectiveCoefficients(columns + 1, 0.0);
    for (const Term &term : program.objective) {
        objectiveCoefficients[program.columnIndex.at(term.variable)] += term.coefficient;
    }
    for (int j = 1; j <= columns; j++) {
        glp_set_obj_coef(lp, j, objectiveCoefficients[j]);
    }
    int rows = static_cast<int>(program.rows.size());
    if (rows > 0) {
        glp_add_rows(lp, rows);
    }
    for (int i = 1; i <= rows; i++) {
        const Row &row = program.rows[i - 1];
        // A variable named twice in one row gets the sum of its coefficients.
        std::map<int, double> coefficients;
        for (const Term &term : row.terms) {
            coefficients[program.columnIndex.at(term.variable)] += term.coefficient;
        }
        std::vector<int> index(1, 0);
        std::vector<double> value(1, 0.0);
        for (const auto &entry : coefficients) {
            if (entry.second != 0.0) {
                index.push_back(entry.first);
                value.push_back(entry.second);
            }
        }
        glp_set_mat_row(lp, i, static_cast<int>(index.size()) - 1, index.data(), value.data());
        if (row.relation == "=") {
            glp_set_row_bnds(lp, i, GLP_FX, row.rhs, row.rhs);
        } else if (row.relation == "<=") {
            glp_set_row_bnds(lp, i, GLP_UP, 0.0, row.rhs);
        } else {
            glp_set_row_bnds(lp, i, GLP_LO, row.rhs, 0.0);
        }
    }

    glp_iocp parameters;
    glp_init_iocp(&parameters);
    parameters.presolve = GLP_ON;
    parameters.msg_lev = GLP_MSG_OFF;
    parameters.mip_gap = 0.0;
    int code = glp_intopt(lp, &parameters);
    Outcome outcome = Outcome::Failed;
    if (code == GLP_ENOPFS) {
        outcome = Outcome::Infeasible;
    } else if (code == GLP_ENODFS) {
        outcome = Outcome::Unbounded;
    } else if (code == 0) {
        int status = glp_mip_status(lp);
        if (status == GLP_OPT) {
            objective = glp_mip_obj_val(lp);
            outcome = Outcome::Optimal;
        } else if (status == GLP_NOFEAS) {
            outcome = Outcome::Infeasible;
        }
    }
    glp_delete_prob(lp);
    return outcome;
}

} // namespace

int main(int argc, char **argv) {
    return conventions::runMain([&]() -> int {
        po::options_description description("Usage: scip -f FILE\nSolves the integer program of an LP file");
        description.add_options()
            ("help,h", "Show this help message.")
            ("file,f", po::value<std::string>()->required(), "The LP file to solve.");
        po::positional_options_description positional;
        po::variables_map vm;
        if (conventions::parseCommandLine(argc, argv, description, positional, vm)) {
            return 0;
        }
        std::string file = vm["file"].as<std::string>();
        Program program = lp::readProgram(file);

        glp_term_out(GLP_OFF);
        double objective = 0;
        Outcome outcome = solve(program, objective);
        glp_free_env();
        switch (outcome) {
        case Outcome::Optimal:
            if (objective == 0) {
                objective = 0; // no "-0"
            }
            printf("solution status: optimal solution found\n");
            printf("%-24s%.17g\n", "objective value:", objective);
            return 0;
        case Outcome::Infeasible:
            printf("solution status: infeasible\n");
            return 1;
        case Outcome::Unbounded:
            printf("solution status: unbounded\n");
            return 1;
        case Outcome::Failed:
            break;
        }
        printf("solution status: solver failed\n");
        return 1;
    });
}
