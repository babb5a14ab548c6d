import { Routes } from '@angular/router';

import { adminGuard, authGuard } from './auth.guard';

const login = () => import('./pages/login/login.page').then((m) => m.LoginPage);
const register = () => import('./pages/register/register.page').then((m) => m.RegisterPage);
const profile = () => import('./pages/profile/profile.page').then((m) => m.ProfilePage);
const notifications = () =>
  import('./pages/notifications/notifications.page').then((m) => m.NotificationsPage);
// Screens of this version that are still to be built: an honest stand-in until they exist.
const pending = () => import('./pages/pending/pending.page').then((m) => m.PendingPage);

const guarded = { canActivate: [authGuard] };
const admin = { canActivate: [authGuard, adminGuard], canActivateChild: [adminGuard] };

export const routes: Routes = [
  { path: '', redirectTo: 'Home', pathMatch: 'full' },
  { path: 'Login', loadComponent: login },
  { path: 'Login/:forceReload', loadComponent: login },
  { path: 'Register', loadComponent: register },
  { path: 'Register/:slug', loadComponent: register },
  { path: 'Home', loadComponent: pending, data: { title: 'My Network' }, ...guarded },
  {
    path: 'Help',
    loadComponent: () => import('./pages/help/help.page').then((m) => m.HelpPage),
    ...guarded,
  },
  { path: 'Shop', loadComponent: pending, data: { title: 'Shop' }, ...guarded },
  { path: 'Sales', loadComponent: pending, data: { title: 'Capture Sales' }, ...guarded },
  { path: 'Calculator', loadComponent: pending, data: { title: 'Roadmap To Success' }, ...guarded },
  { path: 'cart', loadComponent: pending, data: { title: 'Cart' }, ...guarded },
  { path: 'cart/:mode', loadComponent: pending, data: { title: 'Cart' }, ...guarded },
  { path: 'paymentsuccess', loadComponent: pending, data: { title: 'Creating Order...' } },
  { path: 'Profile', loadComponent: profile, ...guarded },
  { path: 'productdetails', loadComponent: pending, data: { title: 'Product' }, ...guarded },
  { path: 'MySales', loadComponent: pending, data: { title: 'View My Sales' }, ...guarded },
  { path: 'MyOrders', loadComponent: pending, data: { title: 'My Orders' }, ...guarded },
  { path: 'products', loadComponent: pending, data: { title: 'Products' }, ...guarded },
  {
    path: 'products/:productType',
    loadComponent: pending,
    data: { title: 'Products' },
    ...guarded,
  },
  { path: 'Admin', loadComponent: pending, data: { title: 'Admin' }, ...admin },
  { path: 'pargo', loadComponent: pending, data: { title: 'Pargo' }, ...guarded },
  {
    path: 'agent-list/:level/:refreshList/:parentId',
    loadComponent: pending,
    data: { title: 'Agents' },
    ...guarded,
  },
  { path: 'edit-product-quantity', loadComponent: pending, data: { title: 'Stock' }, ...admin },
  {
    path: 'edit-product-quantity/:productId',
    loadComponent: pending,
    data: { title: 'Stock' },
    ...admin,
  },
  { path: 'notifications', loadComponent: notifications, ...guarded },
  {
    path: 'agent-tabs',
    loadComponent: () => import('./pages/agent-tabs/agent-tabs.page').then((m) => m.AgentTabsPage),
    ...guarded,
    children: [
      { path: 'Home', loadComponent: pending, data: { title: 'My Network' } },
      { path: 'Home/:forceReload', loadComponent: pending, data: { title: 'My Network' } },
      { path: 'Notifications', loadComponent: notifications },
      { path: 'Calculator', loadComponent: pending, data: { title: 'Roadmap To Success' } },
      { path: 'Shop', loadComponent: pending, data: { title: 'Shop' } },
      { path: 'Profile', loadComponent: profile },
      { path: 'MyOrders', loadComponent: pending, data: { title: 'My Orders' } },
      { path: 'cart', loadComponent: pending, data: { title: 'Cart' } },
      { path: 'cart/:mode', loadComponent: pending, data: { title: 'Cart' } },
      { path: 'Admin', loadComponent: pending, data: { title: 'Admin' }, ...admin },
      { path: 'paymentsuccess', loadComponent: pending, data: { title: 'Creating Order...' } },
      { path: 'products/:productType', loadComponent: pending, data: { title: 'Products' } },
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
  { path: 'address', loadComponent: pending, data: { title: 'Choose New Address' } },
  { path: 'ozow', loadComponent: pending, data: { title: 'Ozow' } },
];
