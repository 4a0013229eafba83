// bfselect: marks, for every feature of a data set, whether the class is worth
// having as its parent, by the Bayes factor of the feature's column with and
// without the class as parent (both under a Dirichlet prior of equivalent
// sample size 1), and writes the answer as an h file.

#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <boost/program_options.hpp>
#include <boost/timer/timer.hpp>

#include "datastructures/BayesianNetwork.h"
#include "datastructures/RecordFile.h"
#include "scoring/ClassFeatureCounts.h"
#include "search/program/Conventions.h"

namespace po = boost::program_options;

std::string inputFile;
std::string outputFile;
std::string timeFile;
datastructures::BayesianNetwork network;
double ess = 1.0;
double thresh = 0.0;

namespace {

// Prints the feature's value counts and the log marginal likelihoods of its
// column with (L1) and without (L0) the class as parent; returns whether the
// model with the class is the more likely.
bool selectFeature(datastructures::RecordFile &recordFile, int i) {
    const std::vector<datastructures::Record> &records = recordFile.getRecords();
    const int classIndex = network.size() - 1;
    const int r = network.getCardinality(i);
    const int K = network.getCardinality(classIndex);
    const double N = static_cast<double>(records.size());
    const scoring::ClassFeatureCounts counts = scoring::countClassAndFeature(network, records, i, classIndex);
    // The counts as the floating-point numbers the formulas take.
    auto Nkv = [&](int k, int v) {
        return static_cast<double>(counts.joint(static_cast<std::size_t>(k), static_cast<std::size_t>(v)));
    };
    auto Nk = [&](int k) { return static_cast<double>(counts.classCounts[static_cast<std::size_t>(k)]); };
    auto Nv = [&](int v) { return static_cast<double>(counts.featureCounts[static_cast<std::size_t>(v)]); };

    const double a = ess / static_cast<double>(K * r);
    const double b = r * a;

    double L1 = 0.0;
    for (int k = 0; k < K; k++) {
        for (int v = 0; v < r; v++) {
            L1 += std::lgamma(Nkv(k, v) + a) - std::lgamma(a);
        }
        L1 += std::lgamma(b) - std::lgamma(Nk(k) + b);
    }

    double s = 0.0;
    for (int v = 0; v < r; v++) {
        s += std::lgamma(Nv(v) + ess / r) - std::lgamma(ess / r);
    }
    const double L0 = (std::lgamma(ess) - std::lgamma(N + ess)) + s;

    for (int v = 0; v < r; v++) {
        std::cout << counts.featureCounts[static_cast<std::size_t>(v)] << "\n";
    }
    std::cout.flush();
    printf("%.5f - %.5f\n", L1, L0);
    return L1 - L0 > 0.0;
}

int run(int argc, char **argv) {
    po::options_description description = conventions::makeDescription("Compute BF");
    description.add_options()
        ("input", po::value<std::string>(&inputFile)->required(), "The input file. First positional argument.")
        ("output", po::value<std::string>(&outputFile)->required(), "The output file. Second positional argument.")
        ("timeFile,t", po::value<std::string>(&timeFile)->default_value(""), "time file!")
        ("siki,s", po::value<double>(&thresh)->default_value(0), "しきい値")
        ("help,h", "Show this help message.");
    po::positional_options_description positional;
    positional.add("input", 1);
    positional.add("output", 1);

    po::variables_map vm;
    if (conventions::parseCommandLine(argc, argv, description, positional, vm)) {
        return 0;
    }

    printf("bfselect\n");
    printf("Input file: '%s'\n", inputFile.c_str());
    printf("Output file: '%s'\n", outputFile.c_str());
    printf("Parsing input file.\n");
    datastructures::RecordFile recordFile(inputFile, ',', false);
    recordFile.read();

    printf("Initializing data specifications.\n");
    network.initialize(recordFile);
    const int n = network.size();
    std::vector<int> entries(n, -1);
    printf("network_size: %d\n", n);

    boost::timer::cpu_timer timer;
    for (int i = 0; i < n - 1; i++) {
        if (selectFeature(recordFile, i)) {
            entries[i] = network.getCardinality(i);
        }
    }
    timer.stop();

    conventions::writeFileAtomically(outputFile, scoring::hFileLine(entries));

    conventions::reportTime(timer, timeFile);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    boost::timer::auto_cpu_timer runTimer(6);
    return conventions::runMain([&]() { return run(argc, argv); });
}
