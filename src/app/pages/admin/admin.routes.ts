import { Routes } from '@angular/router';

/** The administration screens, mounted at Admin and at agent-tabs/Admin. */
export const adminRoutes: Routes = [
  { path: '', loadComponent: () => import('./admin/admin.page').then((m) => m.AdminPage) },
  {
    path: 'product-list',
    loadComponent: () => import('./product-list/product-list.page').then((m) => m.ProductListPage),
  },
  {
    path: 'edit-product-quantity',
    loadComponent: () =>
      import('./edit-product-quantity/edit-product-quantity.page').then(
        (m) => m.EditProductQuantityPage,
      ),
  },
  {
    path: 'Commissions',
    loadComponent: () => import('./commissions/commissions.page').then((m) => m.CommissionsPage),
  },
  {
    path: 'Commissions/commission-year/:year/:month',
    loadComponent: () =>
      import('./commission-year/commission-year.page').then((m) => m.CommissionYearPage),
  },
  { path: 'orders', loadComponent: () => import('./orders/orders.page').then((m) => m.OrdersPage) },
];
