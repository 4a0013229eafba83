/*
 * Reads an integer program written in a subset of the LP text format into a Program. readProgram
 * first scans the lines. It strips backslash comments and spots section keywords that stand alone
 * on a line, ignoring case and spacing. It files every other non-blank line, with its line number,
 * under the current section. Each section's lines are then tokenized and walked by a Parser:
 * objective terms plus a constant, constraint rows of terms, relation and right-hand side, and a
 * list of binary names. Each variable is registered through Program::column, objective first, then
 * constraints, then binaries, so column indices follow first appearance in that order.
 */
#include "solver/LpFile.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "fileio/PrintableText.h"

namespace lp {

namespace {

// Relation tokens carry normalized text, one of "=", "<=" or ">=", so Row::relation never sees the
// other spellings.
enum class TokenType { Number, Name, Plus, Minus, Colon, Relation };

struct Token {
    TokenType type;
    std::string text;
    // Only Number tokens set value; the rest hold 0. line is kept for error messages.
    double value;
    int line;
};

bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) {
    // After the first character a name may also hold digits, '.', '[' and ']', so "x.1" or "y[3]"
    // is one Name. A leading digit or '.' goes to the number branch instead.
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
                // Each sign is its own token, so "- -x" yields two Minus tokens, which Parser
                // folds into one sign.
                tokens.push_back({c == '+' ? TokenType::Plus : c == '-' ? TokenType::Minus : TokenType::Colon,
                                  std::string(1, c), 0, line});
                k++;
            } else if (c == '<' || c == '>' || c == '=') {
                std::size_t end = k + 1;
                // A relation takes at most two characters. The strict "<" and ">" are read as "<="
                // and ">=", and pairs such as "<<" or "><" fall through to the error.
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
                // strtod reads as far as it can, so "3x" becomes Number 3 followed by Name x, the
                // usual coefficient form.
                const char *begin = text.c_str() + k;
                char *end = nullptr;
                errno = 0;
                double value = std::strtod(begin, &end);
                // end == begin catches a lone '.', and ERANGE or a non-finite value catches
                // overflow such as "1e999". The message quotes the text up to the next whitespace.
                if (end == begin || errno == ERANGE || !std::isfinite(value)) {
                    std::size_t stop = k;
                    while (stop < text.size() && !std::isspace(static_cast<unsigned char>(text[stop]))) {
                        stop++;
                    }
                    throw syntaxError(file, line,
                                      "invalid number '" + fileio::printableText(text.substr(k, stop - k)) + "'");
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
                throw syntaxError(file, line,
                                  "unexpected character '" + fileio::printableText(std::string(1, c)) + "'");
            }
        }
    }
    return tokens;
}

// Holds one section's tokens and a cursor. lastLine is reported when an error is found after the
// last token.
class Parser {
public:
    Parser(std::vector<Token> tokens, const std::string &file, int lastLine)
        : tokens(std::move(tokens)), file(file), lastLine(lastLine) {}

    bool atEnd() const { return position >= tokens.size(); }

    // Skips a leading "name:" label.
    void skipLabel() {
        // Skips a label only when a Name is directly followed by a Colon, e.g. "c1: x + y <= 3"
        // resumes at x.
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
        // Stops at a Relation without consuming it, leaving it for relation(). Example with a
        // constant pointer: "-2 x + - y + 5" gives terms {-2,x} and {-1,y} and adds 5 to
        // *constant.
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
            // Only the first term may be unsigned, so "x y" is rejected at y.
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
                // Without a number the coefficient is 1, times the folded sign.
                result.push_back({sign * coefficient, tokens[position].text});
                position++;
            } else if (haveNumber && constant != nullptr) {
                *constant += sign * coefficient;
            } else {
                // Reached by a sign with nothing after it, a Colon, a Relation after a sign, or a
                // constant where none is allowed. A trailing "+" reports lastLine.
                throw syntaxError(file, atEnd() ? lastLine : tokens[position].line,
                                  "expected a variable name, found '" + current() + "'");
            }
            first = false;
        }
        return result;
    }

    // A relation and its right-hand side, "= [+|-]number".
    void relation(Row &row) {
        // The right-hand side must be a single signed number. A variable there is rejected.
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

    // Gives the text quoted in error messages.
    std::string current() const { return atEnd() ? std::string("end of section") : tokens[position].text; }

private:
    std::vector<Token> tokens;
    std::size_t position = 0;
    std::string file;
    int lastLine;
};

// Lowercases and joins the words with single spaces, e.g. "  Subject   TO " becomes "subject to".
// An empty result means the line is blank.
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

// Sets program.maximize as a side effect when it matches an objective keyword.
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

} // namespace

Program readProgram(const std::string &file) {
    std::ifstream in(file.c_str());
    if (!in) {
        throw std::runtime_error("Could not open the LP file: '" + file + "'");
    }
    return readProgram(in, file);
}

Program readProgram(std::istream &in, const std::string &file) {
    // Numbered lines per section. seen records each keyword met, so repeats can be rejected.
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
            // Each section may appear once, and the objective must come before any other keyword.
            // After it, the other sections may come in any order, e.g. "Subject to" before
            // "Maximize" or a second "Min" throws.
            if (seen.count(keyword) != 0 || (keyword != Section::Objective && seen.empty())) {
                throw syntaxError(file, number, "misplaced section '" + lowerCollapsed(line) + "'");
            }
            seen.insert(keyword);
            section = keyword;
            // Lines after End are never read, whatever they hold.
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
    // Only bad() counts as a read failure. The fail and eof bits set by the last getline are the
    // normal end.
    if (in.bad()) {
        throw std::runtime_error("Could not read the LP file: '" + file + "'");
    }
    if (seen.count(Section::Objective) == 0) {
        throw std::runtime_error("Invalid LP file: '" + file + "': no Maximize or Minimize section");
    }

    // Missing sections are created empty here, so their parsers start at the end. number is the
    // last line read and serves as lastLine.
    Parser objective(tokenize(sections[Section::Objective], file), file, number);
    objective.skipLabel();
    program.objective = objective.terms(&program.objectiveConstant);
    // A relation in the objective lands here, and the error reports the last line read rather than
    // the token's line.
    if (!objective.atEnd()) {
        throw syntaxError(file, number, "unexpected '" + objective.current() + "' in the objective");
    }
    // Objective variables are registered first, so they take the lowest column indices, starting
    // from 1.
    for (const Term &term : program.objective) {
        program.column(term.variable);
    }

    Parser constraints(tokenize(sections[Section::Constraints], file), file, number);
    // Rows need no line breaks. A row ends after its right-hand side number, and the next token
    // starts a new row, optionally with its own label.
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

    // Binary names may be spread over lines in any way. Duplicates collapse in the set, and a name
    // used nowhere else still gets a column.
    for (const Token &token : tokenize(sections[Section::Binary], file)) {
        if (token.type != TokenType::Name) {
            throw syntaxError(file, token.line, "expected a variable name, found '" + token.text + "'");
        }
        program.binaries.insert(token.text);
        program.column(token.text);
    }
    return program;
}

} // namespace lp
