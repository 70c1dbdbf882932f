#include "ClustersViewFactory.h"

#include "DefaultCountryList.h"

// Until the country list with its tabs and favourites is built: the plain list
// that chooses the default country.
QWidget* ClustersViewFactory::make(QWidget* container) {
    return new DefaultCountryList(container);
}
