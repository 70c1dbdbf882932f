#pragma once

// What screen readers see of the country tables: each table a list, each row
// a list item named by its country that can be selected, with the row's star
// as its one child, a button named by what pressing it does.
class ClustersAccessible {
public:
    // Installs the interfaces once per process.
    static void install();
};
