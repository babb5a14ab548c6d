import { Injectable, inject, signal } from '@angular/core';
import {
  collection,
  collectionGroup,
  doc,
  getDoc,
  getDocs,
  increment,
  limit,
  query,
  runTransaction,
  serverTimestamp,
  updateDoc,
  where,
  writeBatch,
} from 'firebase/firestore';

import { AllAgent } from '../classes/all-agent';
import { ShoppingCart, ShoppingCartRoot, cartLineFromData } from '../classes/shopping-cart';
import { ToastData } from '../classes/toast-data';
import { ShoppingCartStatus, StorageKey } from '../shared/enums';
import { AuthenticationService } from './authentication.service';
import { Backend } from './backend';
import { cartAmounts, cartExpired, linePrice, timeMs } from './cart.logic';
import { ProductService } from './product.service';
import { SpinnerService } from './spinner.service';
import { StorageService } from './storage.service';
import { ToastService } from './toast.service';

class NoStock extends Error {}

const cartFailed = 'Your cart could not be updated. Please check your connection and try again.';

/**
 * The user's cart, a reservation: every unit in it has been taken out of stock. Three copies
 * are kept in step: the stored documents (the truth), the in-memory list the screens draw, and
 * a snapshot in the local store that spares reading the lines when nothing has changed.
 */
@Injectable({ providedIn: 'root' })
export class CartService {
  private readonly backend = inject(Backend);
  private readonly products = inject(ProductService);
  private readonly storage = inject(StorageService);
  private readonly spinner = inject(SpinnerService);
  private readonly toast = inject(ToastService);
  private readonly authentication = inject(AuthenticationService);

  readonly shoppingCart = signal<ShoppingCart[]>([]);
  readonly itemsInCart = signal(0);
  readonly subTotal = signal(0);
  readonly vat = signal(0);
  readonly total = signal(0);
  /** False while an add or remove is under way. */
  readonly timeUp = signal(true);
  user: AllAgent | null = null;
  shoppingCartRoot: ShoppingCartRoot | null = null;
  /** The open pickup-point dialog, which closes itself through this handle. */
  pargoModal: HTMLIonModalElement | null = null;

  /** Loads the user and reloads the catalogue in the background; returns at once. */
  initialize(): void {
    void this.authentication.getCurrentUser().then((user) => {
      this.user = user;
      void this.products.getAllProducts();
    });
  }

  /** The cart's lines, or null when there is no cart or it has just expired. */
  async getShoppingCartProductsFromDB(): Promise<ShoppingCart[] | null> {
    this.user = await this.authentication.getCurrentUser();
    this.replaceLines([]);
    if (!this.user) return null;
    let root: ShoppingCartRoot | null | undefined;
    try {
      const stored = await getDoc(this.rootRef());
      root = stored.exists() ? (stored.data() as ShoppingCartRoot) : null;
    } catch (error) {
      console.error('Failed to get shopping cart root from DB: getShoppingCartFromDb()', error);
      root = undefined; // counts as live
    }
    if (root === null) return null;
    this.shoppingCartRoot = root ?? null;
    if (root && cartExpired(timeMs(root.created), root.status, Date.now())) {
      await this.deleteCartAndProducts();
      await this.storage.remove(StorageKey.shoppingCart);
      await this.setCartRefreshStatus(true);
      console.log('Cart has been successfully deleted because 23 hours have passed');
      return null;
    }
    if (!(await this.getCartRefreshStatus())) {
      const snapshot = await this.storage.get<ShoppingCart[]>(StorageKey.shoppingCart);
      if (snapshot) {
        this.replaceLines(snapshot);
        return snapshot;
      }
    }
    try {
      const lines = await this.readLines();
      this.replaceLines(lines);
      void this.storage.set(StorageKey.shoppingCart, lines);
      await this.setCartRefreshStatus(false);
      return lines;
    } catch (error) {
      console.error(
        'Failed to get shopping cart products from DB: getShoppingCartProductsFromDB()',
        error,
      );
      return this.shoppingCart();
    }
  }

  /** Adds one unit of a product from the product list. */
  async addToCart(productName: string, productId: string): Promise<void> {
    this.timeUp.set(false);
    // The indicator animates in while the reservation already runs.
    void this.spinner.showSpinner('CartService addToCart');
    try {
      const known = this.products.getProductById(productId);
      if (!known || known.stockQuantity <= 0) {
        await this.noStockToast(productName);
        return;
      }
      await this.reserveUnit(productId, productName);
    } finally {
      this.spinner.dismissSpinner('CartService addToCart');
      this.timeUp.set(true);
    }
  }

  /**
   * Takes one unit of the product out of stock and puts it in the cart, as one atomic step:
   * refused at zero stock (no overselling), and the reservation and its cart write succeed or
   * fail together. True when the unit is in the cart; otherwise the user has been told why.
   */
  async reserveUnit(productId: string, productName: string): Promise<boolean> {
    const user = this.user ?? (await this.authentication.getCurrentUser());
    if (!user) return false;
    this.user = user;
    const db = this.backend.db;
    const productRef = doc(db, 'allProducts', productId);
    const lineRef = doc(db, 'shoppingCarts', user.id, 'cartProducts', productId);
    let line: ShoppingCart;
    try {
      line = await runTransaction(db, async (tx) => {
        const [product, stored, root] = await Promise.all([
          tx.get(productRef),
          tx.get(lineRef),
          tx.get(this.rootRef()),
        ]);
        const data = product.data();
        if (!data || !(data['stockQuantity'] > 0)) throw new NoStock();
        tx.update(productRef, { stockQuantity: increment(-1) });
        if (stored.exists()) {
          tx.update(lineRef, { quantity: increment(1) });
          const current = cartLineFromData(stored.data());
          return { ...current, quantity: current.quantity + 1 };
        }
        if (root.exists()) tx.update(this.rootRef(), { updated: serverTimestamp() });
        else {
          tx.set(this.rootRef(), {
            userId: user.id,
            created: serverTimestamp(),
            updated: serverTimestamp(),
            status: ShoppingCartStatus.idle,
          });
        }
        const fresh = new ShoppingCart(
          data['productName'],
          1,
          linePrice(data['price'], user.agentType),
          data['imageSrc'],
          productId,
          data['brandName'],
          data['isCommissionable'],
        );
        tx.set(lineRef, { ...fresh, productType: data['productType'] });
        return fresh;
      });
    } catch (error) {
      if (error instanceof NoStock) await this.noStockToast(productName);
      else {
        console.error('Cart Service, reserving a unit failed', error);
        await this.toast.presentToast(new ToastData(cartFailed, 'danger'));
      }
      return false;
    }
    this.products.adjustInMemory(productId, -1);
    const lines = this.shoppingCart();
    const index = this.getProductCartIndex(lines, productId);
    this.replaceLines(index < 0 ? [...lines, line] : lines.map((l, i) => (i === index ? line : l)));
    await this.setCartRefreshStatus(true);
    return true;
  }

  /** Adds units to a stored line (atomic increment) and to the in-memory line. */
  async incrementCartProductQuantityDB(productId: string, quantity: number): Promise<void> {
    try {
      await updateDoc(this.lineRef(productId), { quantity: increment(quantity) });
    } catch (error) {
      console.error('Cart Service, incrementCartProductQuantityDB()', error);
      return;
    }
    this.replaceLines(
      this.shoppingCart().map((l) =>
        l.productID === productId ? { ...l, quantity: l.quantity + quantity } : l,
      ),
    );
    await this.setCartRefreshStatus(true);
  }

  /** Takes units out of a line and gives them back to stock; the last unit removes the line. */
  async decrementCartProductQuantityDB(productId: string, quantity: number): Promise<void> {
    this.timeUp.set(false);
    try {
      const stored = await getDocs(
        query(this.linesRef(), where('productID', '==', productId)),
      ).catch(() => null);
      const line = this.shoppingCart().find((l) => l.productID === productId);
      if (!stored || stored.empty || !line) {
        await this.notInCartToast();
        return;
      }
      if (line.quantity - quantity <= 0) {
        await this.removeProductFromCart(productId);
        return;
      }
      // The line and the stock change together, so no unit is lost or counted twice.
      const batch = writeBatch(this.backend.db);
      batch.update(this.lineRef(productId), { quantity: increment(-quantity) });
      batch.update(doc(this.backend.db, 'allProducts', productId), {
        stockQuantity: increment(quantity),
      });
      try {
        await batch.commit();
      } catch (error) {
        console.error('Cart Service, decrementCartProductQuantityDB()', error);
        await this.toast.presentToast(new ToastData(cartFailed, 'danger'));
        return;
      }
      this.products.adjustInMemory(productId, quantity);
      this.replaceLines(
        this.shoppingCart().map((l) =>
          l.productID === productId ? { ...l, quantity: l.quantity - quantity } : l,
        ),
      );
      await this.setCartRefreshStatus(true);
    } finally {
      this.timeUp.set(true);
    }
  }

  /** Removes a whole line, giving its units back to stock; the last line takes the cart. */
  async removeProductFromCart(productId: string): Promise<void> {
    await this.spinner.showSpinner('CartService removeProductFromCart');
    try {
      const lines = this.shoppingCart();
      const line = lines.find((l) => l.productID === productId);
      if (!line) {
        await this.notInCartToast();
        return;
      }
      const rest = lines.filter((l) => l.productID !== productId);
      const batch = writeBatch(this.backend.db);
      batch.delete(this.lineRef(productId));
      batch.update(doc(this.backend.db, 'allProducts', productId), {
        stockQuantity: increment(line.quantity),
      });
      // With its last line the cart goes, so the next product starts a new 23 hours.
      if (rest.length === 0) batch.delete(this.rootRef());
      try {
        await batch.commit();
      } catch (error) {
        console.error('Failed to remove product from cart: removeProductFromCart()', error);
        await this.toast.presentToast(new ToastData(cartFailed, 'danger'));
        return;
      }
      this.products.adjustInMemory(productId, line.quantity);
      this.replaceLines(rest);
      if (rest.length === 0) this.shoppingCartRoot = null;
      await this.setCartRefreshStatus(true);
    } finally {
      this.spinner.dismissSpinner('CartService removeProductFromCart');
    }
  }

  /** Recomputes total, subTotal and vat from the in-memory lines. */
  setValues(): void {
    const amounts = cartAmounts(this.shoppingCart());
    this.total.set(amounts.total);
    this.subTotal.set(amounts.subTotal);
    this.vat.set(amounts.vat);
  }

  /** Sets the stored cart's status; creates no cart for the purpose. */
  async setCartStatus(status: string): Promise<void> {
    try {
      const root = await getDoc(this.rootRef());
      if (root.exists()) await updateDoc(this.rootRef(), { status });
    } catch (error) {
      console.error('Cart Service, setCartStatus() failed', error);
    }
  }

  setCartRefreshStatus(refresh: boolean): Promise<void> {
    return this.storage.set(StorageKey.cartRefreshStatus, refresh);
  }

  /** Whether the next load must read the lines from the backend; a missing entry counts as true. */
  async getCartRefreshStatus(): Promise<boolean> {
    return (await this.storage.get<boolean>(StorageKey.cartRefreshStatus)) !== false;
  }

  /** Whether any user's cart holds the product; a failed query answers false. */
  async checkIfProductExistsInCartAdmin(productId: string): Promise<boolean> {
    try {
      const held = await getDocs(
        query(
          collectionGroup(this.backend.db, 'cartProducts'),
          where('productID', '==', productId),
          limit(1),
        ),
      );
      return !held.empty;
    } catch (error) {
      console.error('Cart Service, checkIfProductExistsInCartAdmin() failed', error);
      return false;
    }
  }

  getProductCartIndex(lines: readonly ShoppingCart[], productId: string): number {
    return lines.findIndex((l) => l.productID === productId);
  }

  /** Units of the product in the cart. */
  getproductCartQuantity(productId: string): number {
    return this.shoppingCart().find((l) => l.productID === productId)?.quantity ?? 0;
  }

  noStockToast(productName: string): Promise<void> {
    return this.toast.presentToast(
      new ToastData(`Sorry no more Stock for ${productName}`, 'danger', 2000),
    );
  }

  /** Gives every unit back to stock and deletes the cart, as one atomic step. */
  private async deleteCartAndProducts(): Promise<void> {
    await this.setCartRefreshStatus(true);
    try {
      const stored = await getDocs(this.linesRef());
      const batch = writeBatch(this.backend.db);
      for (const line of stored.docs) {
        batch.update(doc(this.backend.db, 'allProducts', line.id), {
          stockQuantity: increment(line.data()['quantity'] ?? 0),
        });
        batch.delete(line.ref);
      }
      batch.delete(this.rootRef());
      await batch.commit();
      console.log('Shopping Cart has been successfully deleted');
    } catch (error) {
      console.error('Failed to delete the cart', error);
    }
    this.replaceLines([]);
    this.shoppingCartRoot = null;
  }

  private async readLines(): Promise<ShoppingCart[]> {
    const stored = await getDocs(this.linesRef());
    return stored.docs.map((d) => cartLineFromData(d.data()));
  }

  private replaceLines(lines: ShoppingCart[]): void {
    this.shoppingCart.set(lines);
    this.itemsInCart.set(lines.reduce((sum, l) => sum + l.quantity, 0));
    this.setValues();
  }

  private notInCartToast(): Promise<void> {
    return this.toast.presentToast(
      new ToastData('This product is not in your cart', 'danger', 2000),
    );
  }

  private rootRef() {
    return doc(this.backend.db, 'shoppingCarts', this.user!.id);
  }

  private linesRef() {
    return collection(this.backend.db, 'shoppingCarts', this.user!.id, 'cartProducts');
  }

  private lineRef(productId: string) {
    return doc(this.backend.db, 'shoppingCarts', this.user!.id, 'cartProducts', productId);
  }
}
