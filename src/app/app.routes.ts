import { Routes } from '@angular/router';

import { adminGuard, authGuard } from './auth.guard';

const login = () => import('./pages/login/login.page').then((m) => m.LoginPage);
const register = () => import('./pages/register/register.page').then((m) => m.RegisterPage);
const profile = () => import('./pages/profile/profile.page').then((m) => m.ProfilePage);
const notifications = () =>
  import('./pages/notifications/notifications.page').then((m) => m.NotificationsPage);
const shop = () => import('./pages/shop/shop.page').then((m) => m.ShopPage);
const products = () => import('./pages/products/products.page').then((m) => m.ProductsPage);
const cart = () => import('./pages/cart/cart.page').then((m) => m.CartPage);
const paymentSuccess = () =>
  import('./pages/payment-success/payment-success.page').then((m) => m.PaymentSuccessPage);
const myOrders = () => import('./pages/my-orders/my-orders.page').then((m) => m.MyordersPage);
const home = () => import('./pages/home/home.page').then((m) => m.HomePage);
const calculator = () => import('./pages/calculator/calculator.page').then((m) => m.CalculatorPage);
const admin = () => import('./pages/admin/admin.routes').then((m) => m.adminRoutes);
const stockEditor = () =>
  import('./pages/admin/edit-product-quantity/edit-product-quantity.page').then(
    (m) => m.EditProductQuantityPage,
  );

const guarded = { canActivate: [authGuard] };
const adminOnly = { canActivate: [authGuard, adminGuard], canActivateChild: [adminGuard] };

export const routes: Routes = [
  { path: '', redirectTo: 'Home', pathMatch: 'full' },
  { path: 'Login', loadComponent: login },
  { path: 'Login/:forceReload', loadComponent: login },
  { path: 'Register', loadComponent: register },
  { path: 'Register/:slug', loadComponent: register },
  { path: 'Home', loadComponent: home, ...guarded },
  {
    path: 'Help',
    loadComponent: () => import('./pages/help/help.page').then((m) => m.HelpPage),
    ...guarded,
  },
  { path: 'Shop', loadComponent: shop, ...guarded },
  {
    path: 'Sales',
    loadComponent: () => import('./pages/sales/sales.page').then((m) => m.SalesPage),
    ...guarded,
  },
  { path: 'Calculator', loadComponent: calculator, ...guarded },
  { path: 'cart', loadComponent: cart, ...guarded },
  { path: 'cart/:mode', loadComponent: cart, ...guarded },
  { path: 'paymentsuccess', loadComponent: paymentSuccess },
  { path: 'Profile', loadComponent: profile, ...guarded },
  {
    path: 'productdetails',
    loadComponent: () =>
      import('./pages/productdetails/productdetails.page').then((m) => m.ProductdetailsPage),
    ...guarded,
  },
  {
    path: 'MySales',
    loadComponent: () => import('./pages/my-sales/my-sales.page').then((m) => m.MysalesPage),
    ...guarded,
  },
  { path: 'MyOrders', loadComponent: myOrders, ...guarded },
  { path: 'products', loadComponent: products, ...guarded },
  { path: 'products/:productType', loadComponent: products, ...guarded },
  { path: 'Admin', loadChildren: admin, ...adminOnly },
  {
    path: 'pargo',
    loadComponent: () => import('./pages/pargo/pargo.page').then((m) => m.PargoPage),
    ...guarded,
  },
  {
    path: 'agent-list/:level/:refreshList/:parentId',
    loadComponent: () => import('./pages/agent-list/agent-list.page').then((m) => m.AgentListPage),
    ...guarded,
  },
  { path: 'edit-product-quantity', loadComponent: stockEditor, ...adminOnly },
  { path: 'edit-product-quantity/:productId', loadComponent: stockEditor, ...adminOnly },
  { path: 'notifications', loadComponent: notifications, ...guarded },
  {
    path: 'agent-tabs',
    loadComponent: () => import('./pages/agent-tabs/agent-tabs.page').then((m) => m.AgentTabsPage),
    ...guarded,
    children: [
      { path: 'Home', loadComponent: home },
      { path: 'Home/:forceReload', loadComponent: home },
      { path: 'Notifications', loadComponent: notifications },
      { path: 'Calculator', loadComponent: calculator },
      { path: 'Shop', loadComponent: shop },
      { path: 'Profile', loadComponent: profile },
      { path: 'MyOrders', loadComponent: myOrders },
      { path: 'cart', loadComponent: cart },
      { path: 'cart/:mode', loadComponent: cart },
      { path: 'Admin', loadChildren: admin, ...adminOnly },
      { path: 'paymentsuccess', loadComponent: paymentSuccess },
      { path: 'products/:productType', loadComponent: products },
      { path: '', redirectTo: '/agent-tabs/Home', pathMatch: 'full' },
    ],
  },
  {
    path: 'welcome',
    loadComponent: () => import('./pages/welcome/welcome.page').then((m) => m.WelcomePage),
    ...guarded,
  },
  {
    path: 'customer-conversion',
    loadComponent: () =>
      import('./pages/customer-conversion/customer-conversion.page').then(
        (m) => m.CustomerConversionPage,
      ),
  },
  {
    path: 'address',
    loadComponent: () => import('./pages/address/address.page').then((m) => m.AddressPage),
  },
  { path: 'ozow', loadComponent: () => import('./pages/ozow/ozow.page').then((m) => m.OzowPage) },
];
