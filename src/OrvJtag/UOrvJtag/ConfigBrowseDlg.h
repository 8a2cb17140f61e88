/*
 * Lets the user pick a database record from a grouped tree. Call setTitle and setRecords before
 * the first show, since the tree is filled only then; read getSelected and getTitle after the
 * dialog closes.
 */
#pragma once
// Picks one record among the sibling records of a database record, shown as a tree grouped by their
// "Group" paths.

#include "ConfigBrowseTree.h"

#include <QDialog>
#include <QTreeWidget>
#include <string>

class ConfigBrowseDlg : public QDialog {
public:
    enum { IDD = 3004, IdTree = 3073 };
    explicit ConfigBrowseDlg(QWidget* parent);
    void setTitle(const char* text) { title = text ? text : "Select Record"; }
    void setRecords(IOrvJtagCfg* database, JtagCfgRecord* parentRecord, const char* keyPattern);
    JtagCfgRecord* getSelected() const { return chosen; }
    const std::string& getTitle() const { return title; }
    QTreeWidget* treeControl() const { return tree; }

    void showEvent(QShowEvent* event) override;
    void accept() override;
    void reject() override;

private:
    QTreeWidget* tree;
    QPushButton* okButton;
    std::string title;
    IOrvJtagCfg* cfg = nullptr;
    JtagCfgRecord* parent = nullptr;
    std::string pattern;
    // Points at a record reached through the database, not a copy; null until accepted and again
    // after a cancel.
    JtagCfgRecord* chosen = nullptr;
    std::vector<std::unique_ptr<ConfigBrowseNode>> nodes;
    bool filled = false;

    void fill();
    JtagCfgRecord* selectedRecord() const;
};
