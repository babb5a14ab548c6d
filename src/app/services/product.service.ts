import { Injectable, inject, signal } from '@angular/core';
import {
  collection,
  doc,
  getDoc,
  getDocs,
  increment,
  orderBy,
  query,
  updateDoc,
  where,
} from 'firebase/firestore';

import { Products, productFromData } from '../classes/products';
import { ShoppingCart } from '../classes/shopping-cart';
import { Backend } from './backend';

/** The catalogue: the active products in memory, and every stock change of a product. */
@Injectable({ providedIn: 'root' })
export class ProductService {
  private readonly backend = inject(Backend);

  /** The active products, by brand name; replaced by each load. */
  readonly products = signal<Products[]>([]);

  async getAllProducts(): Promise<void> {
    this.products.set([]);
    try {
      const active = query(
        collection(this.backend.db, 'allProducts'),
        where('isActive', '==', true),
        orderBy('brandName'),
      );
      const found = await getDocs(active);
      this.products.set(found.docs.map((d) => ({ ...productFromData(d.data()), productID: d.id })));
    } catch (error) {
      console.error('Product Service, getAllProducts() failed', error);
    }
  }

  searchCartForProduct(lines: ShoppingCart[], productId: string): boolean {
    return lines.some((line) => line.productID === productId);
  }

  getProductIndex(products: Products[], productId: string): number {
    return products.findIndex((p) => p.productID === productId);
  }

  getProductById(productId: string): Products | undefined {
    return this.products().find((p) => p.productID === productId);
  }

  /** The product as stored now, or null when there is no such document. */
  async getProductByIdDB(productId: string): Promise<Products | null | undefined> {
    try {
      const stored = await getDoc(doc(this.backend.db, 'allProducts', productId));
      return stored.exists() ? productFromData(stored.data()) : null;
    } catch (error) {
      console.error('Product Service, getProductByIdDB() failed', error);
      return undefined;
    }
  }

  incrementProductQuantity(productId: string, quantity: number): Promise<void> {
    return this.changeStock(productId, quantity, 'incrementProductQuantity');
  }

  decrementProductQuantity(productId: string, quantity: number): Promise<void> {
    return this.changeStock(productId, -quantity, 'decrementProductQuantity');
  }

  /** Changes the in-memory count at once (so lists redraw), as the store did. */
  adjustInMemory(productId: string, change: number): void {
    this.products.update((products) =>
      products.map((p) =>
        p.productID === productId ? { ...p, stockQuantity: p.stockQuantity + change } : p,
      ),
    );
  }

  /** Withdraws the product from the shop; true when it was stored. */
  async deativateProduct(productId: string): Promise<boolean> {
    try {
      await updateDoc(doc(this.backend.db, 'allProducts', productId), { isActive: false });
      return true;
    } catch (error) {
      console.error('Product Service, deativateProduct() failed', error);
      return false;
    }
  }

  /** Writes the eight editable fields; never the stock count or the id. */
  async updateProduct(product: Products): Promise<boolean> {
    try {
      await updateDoc(doc(this.backend.db, 'allProducts', product.productID), {
        brandName: product.brandName,
        imageSrc: product.imageSrc,
        isActive: product.isActive,
        isCommissionable: product.isCommissionable,
        price: product.price,
        productName: product.productName,
        productType: product.productType,
        size: product.size,
      });
      return true;
    } catch (error) {
      console.error('Product Service, updateProduct() failed', error);
      return false;
    }
  }

  // Stock changes only by atomic increments, so changes from several clients add up.
  private async changeStock(productId: string, change: number, operation: string): Promise<void> {
    this.adjustInMemory(productId, change);
    try {
      await updateDoc(doc(this.backend.db, 'allProducts', productId), {
        stockQuantity: increment(change),
      });
    } catch (error) {
      console.error(`Product Service, ${operation}() failed`, error);
    }
  }
}
