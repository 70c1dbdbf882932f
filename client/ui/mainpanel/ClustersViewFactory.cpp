/*
 * Builds a new ClustersVC on the given container and returns it as a plain QWidget.
 */
#include "ClustersViewFactory.h"

#include "clusters/ClustersVC.h"

QWidget* ClustersViewFactory::make(QWidget* container) {
    return new ClustersVC(container);
}
