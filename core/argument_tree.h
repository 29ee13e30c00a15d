// SPDX-License-Identifier: MIT
// The cosines and sines of the arguments of a trigonometric series whose
// arguments are integer combinations of A fundamental arguments (the
// nutation series, the series of the CIO locator), without a sine or a
// cosine per term.
//
// The sines and cosines of the integer multiples of each fundamental
// argument are made by the angle-addition formulas from that argument's
// own, and each term's argument is made from a shorter one (the same
// multipliers with the last nonzero one dropped) by one more addition.
// The tree of arguments is derived from the series' rows themselves, once
// per process.
#ifndef TALVEX_CORE_ARGUMENT_TREE_H
#define TALVEX_CORE_ARGUMENT_TREE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <vector>

namespace talvex::detail {

template <std::size_t A>
struct ArgumentTree {
    using Multipliers = std::array<int, A>;
    // The most nodes and multiples a tree may hold (the evaluation's
    // buffers): the IAU 2000A planetary series needs about 1100 and 200.
    static constexpr int kMaxNodes = 2048;
    static constexpr int kMaxPowers = 512;

    // Node k (k >= 1) is node parent advanced by the multiple power; node 0
    // is the zero angle. One record per node, read in one load.
    struct Link {
        int parent, power;
    };

    // Multiples of argument j held at power_at[j] + m for m in -reach[j] ..
    // reach[j].
    std::array<int, A> reach{};
    std::array<int, A> power_at{};
    int powers = 0;
    std::vector<Link> links;
    std::vector<int> term_node;  // the node of each row's argument

    explicit ArgumentTree(const std::vector<Multipliers> &rows) {
        for (const Multipliers &m : rows)
            for (std::size_t j = 0; j < A; ++j) reach[j] = std::max(reach[j], std::abs(m[j]));
        for (std::size_t j = 0; j < A; ++j) {
            power_at[j] = powers + reach[j];
            powers += 2 * reach[j] + 1;
        }
        // Arguments that occur in more rows go first, so that the shorter
        // arguments are shared by as many terms as possible.
        std::array<int, A> uses{}, order{};
        for (const Multipliers &m : rows)
            for (std::size_t j = 0; j < A; ++j) uses[j] += m[j] != 0;
        for (std::size_t j = 0; j < A; ++j) order[j] = static_cast<int>(j);
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return uses[a] > uses[b]; });
        std::vector<int> parent{0}, power{0};
        std::map<Multipliers, int> node_of;
        node_of[Multipliers{}] = 0;
        for (const Multipliers &m : rows) {
            Multipliers prefix{};
            int node = 0;
            for (int j : order) {
                if (m[j] == 0) continue;
                prefix[j] = m[j];
                auto [it, fresh] = node_of.try_emplace(prefix, static_cast<int>(parent.size()));
                if (fresh) {
                    parent.push_back(node);
                    power.push_back(power_at[j] + m[j]);
                }
                node = it->second;
            }
            term_node.push_back(node);
        }
        // Nodes in order of depth, so that no node follows its parent
        // directly: consecutive nodes are independent and the evaluation
        // runs at the arithmetic's throughput rather than its latency.
        const std::size_t nodes = parent.size();
        std::vector<int> depth(nodes, 0), by_depth(nodes), renamed(nodes);
        for (std::size_t k = 1; k < nodes; ++k) depth[k] = depth[parent[k]] + 1;
        for (std::size_t k = 0; k < nodes; ++k) by_depth[k] = static_cast<int>(k);
        std::stable_sort(by_depth.begin(), by_depth.end(),
                         [&](int a, int b) { return depth[a] < depth[b]; });
        for (std::size_t k = 0; k < nodes; ++k) renamed[by_depth[k]] = static_cast<int>(k);
        links.resize(nodes);
        for (std::size_t k = 0; k < nodes; ++k) links[renamed[k]] = {renamed[parent[k]], power[k]};
        for (int &n : term_node) n = renamed[n];
        if (nodes > static_cast<std::size_t>(kMaxNodes) || powers > kMaxPowers) std::abort();
    }

    std::size_t nodes() const { return links.size(); }

    // Cosine and sine of every node's argument for the fundamental
    // arguments a: cs[k][0] = cos, cs[k][1] = sin (nodes() pairs).
    [[gnu::always_inline]] void evaluate(const std::array<double, A> &a, double (*cs)[2]) const {
        double pcs[kMaxPowers][2];
        for (std::size_t j = 0; j < A; ++j) {
            const int at = power_at[j];
            pcs[at][0] = 1.0;
            pcs[at][1] = 0.0;
            if (reach[j] == 0) continue;
            const double c1 = std::cos(a[j]), s1 = std::sin(a[j]);
            for (int m = 1; m <= reach[j]; ++m) {
                const double cm = pcs[at + m - 1][0], sm = pcs[at + m - 1][1];
                pcs[at + m][0] = cm * c1 - sm * s1;
                pcs[at + m][1] = sm * c1 + cm * s1;
                pcs[at - m][0] = pcs[at + m][0];
                pcs[at - m][1] = -pcs[at + m][1];
            }
        }
        cs[0][0] = 1.0;
        cs[0][1] = 0.0;
        const Link *link = links.data();
        const std::size_t n = links.size();
        for (std::size_t k = 1; k < n; ++k) {
            const int p = link[k].parent, w = link[k].power;
            const double cp = cs[p][0], sp = cs[p][1], cw = pcs[w][0], sw = pcs[w][1];
            cs[k][0] = cp * cw - sp * sw;
            cs[k][1] = sp * cw + cp * sw;
        }
    }
};

}  // namespace talvex::detail

#endif
