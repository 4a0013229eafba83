// A small 0/1 and mixed-integer program solver for LP text files (a subset of
// the CPLEX LP format: Maximize or Minimize, Subject to, Binary, End), built
// on GLPK's branch-and-cut solver. It is what the optimal dynamic pattern
// database starts as "scip -f FILE": on success it prints a line holding
// "objective value:" and the optimal objective value; when the problem is
// infeasible or unbounded, or the file cannot be read, no such line is
// printed and the exit status is not 0.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/program_options.hpp>
#include <glpk.h>

#include "search/program/Conventions.h"

namespace po = boost::program_options;

namespace {

struct Term {
    double coefficient;
    std::string variable;
};

struct Row {
    std::vector<Term> terms;
    std::string relation; // "=", "<=" or ">="
    double rhs;
};

struct Program {
    bool maximize = true;
    std::vector<Term> objective;
    double objectiveConstant = 0;
    std::vector<Row> rows;
    std::set<std::string> binaries;
    // Columns in the order of their first appearance.
    std::vector<std::string> columns;
    std::map<std::string, int> columnIndex;

    int column(const std::string &name) {
        auto found = columnIndex.find(name);
        if (found != columnIndex.end()) {
            return found->second;
        }
        int index = static_cast<int>(columns.size()) + 1; // GLPK counts from 1
        columns.push_back(name);
        columnIndex[name] = index;
        return index;
    }
};

enum class TokenType { Number, Name, Plus, Minus, Colon, Relation };

struct Token {
    TokenType type;
    std::string text;
    double value;
    int line;
};

bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '[' || c == ']';
}

std::runtime_error syntaxError(const std::string &file, int line, const std::string &what) {
    return std::runtime_error("Invalid LP file: '" + file + "', line " + std::to_string(line) + ": " +
                              what);
}

// Splits the text of one section (lines with their numbers) into tokens.
std::vector<Token> tokenize(const std::vector<std::pair<int, std::string> > &lines,
                            const std::string &file) {
    std::vector<Token> tokens;
    for (const auto &numbered : lines) {
        const std::string &text = numbered.second;
        int line = numbered.first;
        std::size_t k = 0;
        while (k < text.size()) {
            char c = text[k];
            if (std::isspace(static_cast<unsigned char>(c))) {
                k++;
            } else if (c == '+' || c == '-' || c == ':') {
                tokens.push_back({c == '+' ? TokenType::Plus : c == '-' ? TokenType::Minus : TokenType::Colon,
                                  std::string(1, c), 0, line});
                k++;
            } else if (c == '<' || c == '>' || c == '=') {
                std::size_t end = k + 1;
                if (end < text.size() && (text[end] == '=' || text[end] == '<' || text[end] == '>')) {
                    end++;
                }
                std::string op = text.substr(k, end - k);
                std::string relation;
                if (op == "=" || op == "==") {
                    relation = "=";
                } else if (op == "<=" || op == "=<" || op == "<") {
                    relation = "<=";
                } else if (op == ">=" || op == "=>" || op == ">") {
                    relation = ">=";
                } else {
                    throw syntaxError(file, line, "unknown relation '" + op + "'");
                }
                tokens.push_back({TokenType::Relation, relation, 0, line});
                k = end;
            } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
                const char *begin = text.c_str() + k;
                char *end = nullptr;
                errno = 0;
                double value = std::strtod(begin, &end);
                if (end == begin || errno == ERANGE || !std::isfinite(value)) {
                    std::size_t stop = k;
                    while (stop < text.size() && !std::isspace(static_cast<unsigned char>(text[stop]))) {
                        stop++;
                    }
                    throw syntaxError(file, line, "invalid number '" + text.substr(k, stop - k) + "'");
                }
                std::size_t length = static_cast<std::size_t>(end - begin);
                tokens.push_back({TokenType::Number, text.substr(k, length), value, line});
                k += length;
            } else if (isNameStart(c)) {
                std::size_t end = k + 1;
                while (end < text.size() && isNameChar(text[end])) {
                    end++;
                }
                tokens.push_back({TokenType::Name, text.substr(k, end - k), 0, line});
                k = end;
            } else {
                throw syntaxError(file, line, "unexpected character '" + std::string(1, c) + "'");
            }
        }
    }
    return tokens;
}

class Parser {
public:
    Parser(std::vector<Token> tokens, const std::string &file, int lastLine)
        : tokens(std::move(tokens)), file(file), lastLine(lastLine) {}

    bool atEnd() const { return position >= tokens.size(); }

    // Skips a leading "name:" label.
    void skipLabel() {
        if (position + 1 < tokens.size() && tokens[position].type == TokenType::Name &&
            tokens[position + 1].type == TokenType::Colon) {
            position += 2;
        }
    }

    // Reads signed terms "[+|-]... [number] name" until the end or a relation.
    // A bare signed number is a constant, allowed only when `constant` is
    // given.
    std::vector<Term> terms(double *constant) {
        std::vector<Term> result;
        bool first = true;
        while (!atEnd() && tokens[position].type != TokenType::Relation) {
            int line = tokens[position].line;
            double sign = 1;
            bool signed_ = false;
            while (!atEnd() && (tokens[position].type == TokenType::Plus ||
                                tokens[position].type == TokenType::Minus)) {
                if (tokens[position].type == TokenType::Minus) {
                    sign = -sign;
                }
                signed_ = true;
                position++;
            }
            if (!first && !signed_) {
                throw syntaxError(file, line, "expected '+' or '-' before '" + current() + "'");
            }
            double coefficient = 1;
            bool haveNumber = false;
            if (!atEnd() && tokens[position].type == TokenType::Number) {
                coefficient = tokens[position].value;
                haveNumber = true;
                position++;
            }
            if (!atEnd() && tokens[position].type == TokenType::Name) {
                result.push_back({sign * coefficient, tokens[position].text});
                position++;
            } else if (haveNumber && constant != nullptr) {
                *constant += sign * coefficient;
            } else {
                throw syntaxError(file, atEnd() ? lastLine : tokens[position].line,
                                  "expected a variable name, found '" + current() + "'");
            }
            first = false;
        }
        return result;
    }

    // A relation and its right-hand side, "= [+|-]number".
    void relation(Row &row) {
        if (atEnd() || tokens[position].type != TokenType::Relation) {
            throw syntaxError(file, atEnd() ? lastLine : tokens[position].line,
                              "expected '=', '<=' or '>=', found '" + current() + "'");
        }
        row.relation = tokens[position].text;
        position++;
        double sign = 1;
        while (!atEnd() && (tokens[position].type == TokenType::Plus ||
                            tokens[position].type == TokenType::Minus)) {
            if (tokens[position].type == TokenType::Minus) {
                sign = -sign;
            }
            position++;
        }
        if (atEnd() || tokens[position].type != TokenType::Number) {
            throw syntaxError(file, atEnd() ? lastLine : tokens[position].line,
                              "expected a number after the relation, found '" + current() + "'");
        }
        row.rhs = sign * tokens[position].value;
        position++;
    }

    std::string current() const { return atEnd() ? std::string("end of section") : tokens[position].text; }

private:
    std::vector<Token> tokens;
    std::size_t position = 0;
    std::string file;
    int lastLine;
};

std::string lowerCollapsed(const std::string &line) {
    std::string result;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        if (!result.empty()) {
            result += ' ';
        }
        for (char c : word) {
            result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return result;
}

enum class Section { None, Objective, Constraints, Binary, End };

Section sectionOf(const std::string &keyword, Program &program) {
    if (keyword == "maximize" || keyword == "maximise" || keyword == "maximum" || keyword == "max") {
        program.maximize = true;
        return Section::Objective;
    }
    if (keyword == "minimize" || keyword == "minimise" || keyword == "minimum" || keyword == "min") {
        program.maximize = false;
        return Section::Objective;
    }
    if (keyword == "subject to" || keyword == "such that" || keyword == "st" || keyword == "s.t.") {
        return Section::Constraints;
    }
    if (keyword == "binary" || keyword == "binaries" || keyword == "bin") {
        return Section::Binary;
    }
    if (keyword == "end") {
        return Section::End;
    }
    return Section::None;
}

Program readProgram(const std::string &file) {
    std::ifstream in(file.c_str());
    if (!in) {
        throw std::runtime_error("Could not open the LP file: '" + file + "'");
    }
    std::map<Section, std::vector<std::pair<int, std::string> > > sections;
    std::set<Section> seen;
    Program program;
    Section section = Section::None;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        std::size_t comment = line.find('\\');
        if (comment != std::string::npos) {
            line.erase(comment);
        }
        Section keyword = sectionOf(lowerCollapsed(line), program);
        if (keyword != Section::None) {
            if (seen.count(keyword) != 0 || (keyword != Section::Objective && seen.empty())) {
                throw syntaxError(file, number, "misplaced section '" + lowerCollapsed(line) + "'");
            }
            seen.insert(keyword);
            section = keyword;
            if (section == Section::End) {
                break;
            }
            continue;
        }
        if (lowerCollapsed(line).empty()) {
            continue;
        }
        if (section == Section::None) {
            throw syntaxError(file, number, "text before the objective section");
        }
        sections[section].push_back(std::make_pair(number, line));
    }
    if (in.bad()) {
        throw std::runtime_error("Could not read the LP file: '" + file + "'");
    }
    if (seen.count(Section::Objective) == 0) {
        throw std::runtime_error("Invalid LP file: '" + file + "': no Maximize or Minimize section");
    }

    Parser objective(tokenize(sections[Section::Objective], file), file, number);
    objective.skipLabel();
    program.objective = objective.terms(&program.objectiveConstant);
    if (!objective.atEnd()) {
        throw syntaxError(file, number, "unexpected '" + objective.current() + "' in the objective");
    }
    for (const Term &term : program.objective) {
        program.column(term.variable);
    }

    Parser constraints(tokenize(sections[Section::Constraints], file), file, number);
    while (!constraints.atEnd()) {
        constraints.skipLabel();
        Row row;
        row.terms = constraints.terms(nullptr);
        constraints.relation(row);
        for (const Term &term : row.terms) {
            program.column(term.variable);
        }
        program.rows.push_back(row);
    }

    for (const Token &token : tokenize(sections[Section::Binary], file)) {
        if (token.type != TokenType::Name) {
            throw syntaxError(file, token.line, "expected a variable name, found '" + token.text + "'");
        }
        program.binaries.insert(token.text);
        program.column(token.text);
    }
    return program;
}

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
        Program program = readProgram(file);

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
